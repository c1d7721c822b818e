// Putting new files in place whole, from the calls of platform.h: the same
// on every host, whose rules those calls keep.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

// One file of a group of putWholeFiles, from the open of its temporary on.
struct Pending {
  WholeFile* file = nullptr;
  std::string temp;
  std::FILE* stream = nullptr;
  bool written = false;
};

// Writes the file whole to its temporary, and starts its write-back when
// others are written with it.
void writeTemporary(Pending& p, bool startNow) {
  const PutOptions& options = p.file->options;
  p.temp = tempName(directoryPrefixOf(p.file->path));
  p.stream =
      options.open ? options.open(p.temp.c_str()) : openFile(p.temp.c_str(), Access::CreateNew, options.form);
  if (!p.stream) {
    // An open function may have made the name before it failed.
    removeFile(p.temp.c_str());
    return;
  }
  const std::string& contents = p.file->contents;
  p.written = contents.empty() || std::fwrite(contents.data(), 1, contents.size(), p.stream) == contents.size();
  if (startNow) p.written = startWriteBack(p.stream) && p.written;
}

// Syncs and closes the temporary: then it is whole on the disk, or gone.
void syncTemporary(Pending& p) {
  if (!p.stream) return;
  p.written = syncFile(p.stream) && p.written;
  p.written = std::fclose(p.stream) == 0 && p.written;
  p.stream = nullptr;
  if (!p.written) removeFile(p.temp.c_str());
}

// Puts the whole temporary in place as its options say; the temporary
// never stays behind.
PutResult placeTemporary(Pending& p) {
  WholeFile& file = *p.file;
  const PutOptions& options = file.options;
  if (options.stillWanted && !options.stillWanted()) {
    removeFile(p.temp.c_str());
    return PutResult::Withdrawn;
  }
  if (options.placing == Placing::Replace) {
    if (replaceFile(p.temp.c_str(), file.path.c_str())) return PutResult::Placed;
    removeFile(p.temp.c_str());
    return PutResult::Failed;
  }
  PutResult result = PutResult::Taken;
  bool named = !file.nameWhenPlaced || (options.nextName && options.nextName(file.path));
  while (named) {
    const LinkResult linked = linkNew(p.temp.c_str(), file.path.c_str());
    if (linked != LinkResult::Exists) {
      result = linked == LinkResult::Linked ? PutResult::Placed : PutResult::Failed;
      break;
    }
    named = options.nextName && options.nextName(file.path);
  }
  // The file has its name now (or none is left): the temporary goes.
  removeFile(p.temp.c_str());
  return result;
}

// Syncs each directory that a placed file asked to be synced, once; a
// file whose directory fails is Failed (in place, but perhaps not for good).
void syncDirectories(std::vector<WholeFile>& files) {
  std::vector<std::string> done;
  for (const WholeFile& file : files) {
    if (file.result != PutResult::Placed || !file.options.syncDirectory) continue;
    const std::string dir = directoryPrefixOf(file.path);
    if (std::find(done.begin(), done.end(), dir) != done.end()) continue;
    done.push_back(dir);
    if (syncDirectory(dir)) continue;
    for (WholeFile& other : files) {
      if (other.result == PutResult::Placed && other.options.syncDirectory && directoryPrefixOf(other.path) == dir)
        other.result = PutResult::Failed;
    }
  }
}

}  // namespace

PutResult putWholeFile(std::string& path, const std::string& contents, const PutOptions& options) {
  std::vector<WholeFile> files(1);
  files[0].path = path;
  files[0].contents = contents;
  files[0].options = options;
  putWholeFiles(files);
  path = files[0].path;
  return files[0].result;
}

void putWholeFiles(std::vector<WholeFile>& files, const std::function<bool()>& syncFirst) {
  bool firstSynced = !syncFirst;
  for (std::size_t from = 0; from < files.size(); from += kWholeFilesAtOnce) {
    const std::size_t to = std::min(files.size(), from + kWholeFilesAtOnce);
    std::vector<Pending> group(to - from);
    for (std::size_t i = from; i < to; ++i) group[i - from].file = &files[i];
    // Every file written whole and its write-back started (one alone only
    // waits for its sync), then each synced: the disk takes their writes
    // together rather than one after the other.
    const bool together = group.size() > 1 || syncFirst;
    for (Pending& p : group) writeTemporary(p, together);
    const bool wanted = firstSynced || syncFirst();
    for (Pending& p : group) syncTemporary(p);
    for (Pending& p : group) {
      if (p.written && !wanted) removeFile(p.temp.c_str());
      p.file->result = p.written && wanted ? placeTemporary(p) : PutResult::Failed;
    }
    if (!wanted) {
      for (std::size_t i = to; i < files.size(); ++i) files[i].result = PutResult::Failed;
      return;
    }
    firstSynced = true;
  }
  syncDirectories(files);
}

}  // namespace platform
