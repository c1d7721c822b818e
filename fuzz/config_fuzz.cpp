// Fuzz target: readSite on a configuration's text. Every '/' and
// '\' of the input is made '_' and the run happens in a scratch directory, so
// that Log lines and list files can only name files there; the scratch
// directory is emptied after each input. What a successful read leaves in the
// site is checked: concrete node addresses, passwords that fit their
// buffer, area paths usable as prefixes, aliases with a name and a target.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "manager/config.h"
#include "msgbase/message.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch;

void removeScratch() {
  std::error_code ec;
  fs::current_path(fs::temp_directory_path(), ec);
  fs::remove_all(scratch, ec);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "readSite: %s\n", what);
  std::abort();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The bits that a Node line's flag letters P, C, K, L, H and D can set.
constexpr unsigned kNodeAttributes = attr::Private | attr::Crash | attr::KillSent | attr::Local | attr::Hold;
constexpr unsigned kNodeFlags = flag::Dir;

void checkSite(const Site& site) {
  const FidoAddress& own = site.ownAddress;
  bool unset = own.zone == -1 && own.net == -1 && own.node == -1 && own.point == -1;
  if (!unset && (own.hasWildcard() || own.isInvalid())) fail("own address not concrete");

  for (const Node& n : site.nodeList) {
    if (n.address.hasWildcard() || n.address.isInvalid()) fail("node address not concrete");
    const std::size_t len = n.password.size();
    if (len == 0 || len > 39) fail("node password empty or too long");
    for (char c : n.password)
      if (isBlank(c)) fail("node password holds a blank");
    if (n.attributes & ~kNodeAttributes) fail("node attribute bits beyond P, C, K, L, H");
    if (n.flags & ~kNodeFlags) fail("node flag bits beyond D");
  }
  for (const AreaEntry& a : site.areaList) {
    if (a.path.empty()) fail("area path empty");
    const char last = a.path.back();
    if (last != '/' && last != '\\' && last != ':') fail("area path does not end in a separator");
    if (a.kind != AreaKind::Dir && a.kind != AreaKind::SDir && a.kind != AreaKind::LDir &&
        a.kind != AreaKind::Lock)
      fail("area kind out of range");
    for (char c : a.password)
      if (isBlank(c)) fail("area password holds a blank");
    if (a.kind == AreaKind::Lock && !a.password.empty()) fail("a lock with a password");
  }
  for (const AliasEntry& a : site.aliasList) {
    if (a.name.empty() || a.target.empty()) fail("alias without name or target");
    for (char c : a.name)
      if (isBlank(c)) fail("alias name holds a blank");
    if (isBlank(a.target[0])) fail("alias target begins with a blank");
    for (char c : a.password)
      if (isBlank(c)) fail("alias password holds a blank");
  }
}

// Reads the scratch configuration into a site of its own.
bool readScratch(const fs::path& configFile, const ConfigReading& how, Site& site) {
  std::FILE* config = std::fopen(configFile.c_str(), "r");
  if (!config) fail("cannot open the scratch configuration");
  std::FILE* log = nullptr;
  const bool ok = readSite(config, how, site, log);
  std::fclose(config);
  if (log) std::fclose(log);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::random_device rd;
  char name[64];
  std::snprintf(name, sizeof name, "quaymark-config-fuzz-%08x%08x", rd(), rd());
  scratch = fs::temp_directory_path() / name;
  fs::create_directories(scratch);
  fs::current_path(scratch);
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == '/' || c == '\\') c = '_';
  const fs::path configFile = scratch / ".config";
  {
    std::FILE* f = std::fopen(configFile.c_str(), "wb");
    if (!f) fail("cannot write the scratch configuration");
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size())
      fail("cannot write the scratch configuration");
    std::fclose(f);
  }
  Site site;
  const bool ok = readScratch(configFile, ConfigReading(), site);
  if (ok) checkSite(site);

  // A checker's reading goes on past every faulty line, which must change
  // nothing: what it leaves holds whatever the lines were, and it fails
  // exactly when the program's reading does.
  ConfigReading how;
  how.readOn = true;
  bool fatalHeard = false;
  how.onMessage = [&fatalHeard](const ConfigMessage& m) {
    if (m.text.empty() || m.text.back() != '\n') fail("message without its line end");
    fatalHeard = fatalHeard || m.fatal;
  };
  Site readOnSite;
  const bool readOn = readScratch(configFile, how, readOnSite);
  if (readOn != ok || readOn == fatalHeard) fail("reading on and the program's reading disagree");
  checkSite(readOnSite);

  std::error_code ec;
  for (const auto& e : fs::directory_iterator(scratch, ec)) fs::remove_all(e.path(), ec);
  return 0;
}
