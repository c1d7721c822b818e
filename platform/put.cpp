// Putting a new file in place whole, from the calls of platform.h: the same
// on every host, whose rules those calls keep.
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

// The directory prefix of a path, as tempName takes it: "netmail/1.msg" =>
// "netmail/", "C:1.msg" => "C:" (as addDirSeparator leaves a drive),
// "1.msg" => "". '\\' is a separator on every host, as openFile reads it.
std::string directoryPrefixOf(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\");
  if (sep != std::string::npos) return path.substr(0, sep + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return std::string();
}

}  // namespace

PutResult putWholeFile(std::string& path, const std::string& contents, const PutOptions& options) {
  const std::string dir = directoryPrefixOf(path);
  const std::string temp = tempName(dir);
  std::FILE* stream = options.open ? options.open(temp.c_str()) : openFile(temp.c_str(), Access::CreateNew, options.form);
  if (!stream) {
    // An open function may have made the name before it failed.
    removeFile(temp.c_str());
    return PutResult::Failed;
  }
  bool written = contents.empty() || std::fwrite(contents.data(), 1, contents.size(), stream) == contents.size();
  written = syncFile(stream) && written;
  written = std::fclose(stream) == 0 && written;
  if (!written || (options.stillWanted && !options.stillWanted())) {
    removeFile(temp.c_str());
    return written ? PutResult::Withdrawn : PutResult::Failed;
  }
  PutResult result = PutResult::Failed;
  if (options.placing == Placing::Replace) {
    if (replaceFile(temp.c_str(), path.c_str())) {
      result = PutResult::Placed;
    } else {
      removeFile(temp.c_str());
    }
  } else {
    for (;;) {
      const LinkResult linked = linkNew(temp.c_str(), path.c_str());
      if (linked == LinkResult::Linked) {
        result = PutResult::Placed;
        break;
      }
      if (linked == LinkResult::Failed) break;
      if (!options.nextName || !options.nextName(path)) {
        result = PutResult::Taken;
        break;
      }
    }
    // The file has its name now (or none is left): the temporary goes.
    removeFile(temp.c_str());
  }
  if (result == PutResult::Placed && options.syncDirectory && !syncDirectory(dir)) return PutResult::Failed;
  return result;
}

}  // namespace platform
