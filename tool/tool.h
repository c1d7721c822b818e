// quaymark-tool: the sysop's companion to the program, built on the same
// libraries. init makes a site; check reads a configuration as the program
// does and tells what it understood; list and show read stored messages;
// filelist writes the file list that callers get for FILES.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/address.h"
#include "core/str.h"
#include "manager/site.h"

// Exit codes of the tool.
constexpr int kToolOk = 0;
constexpr int kToolFailed = 1;  // a configuration that would not load, a file that cannot be read
constexpr int kToolUsage = 2;

int runTool(int argc, char** argv);

// The configuration that ./quaymark started in the current directory reads.
constexpr char kDefaultConfig[] = "quaymark.CFG";
// What check is asked for.
struct CheckOptions {
  const char* configPath = kDefaultConfig;
  // The user whose rights the check has (--as); null for the owner of the
  // configuration's directory.
  const char* asUser = nullptr;
  // binkd's configuration (--binkd-config): null for /etc/binkd/binkd.cfg
  // when that serves the site (one of its exec lines runs a quaymark-srif
  // that reads this configuration, or its outbound is the configuration's
  // Outbound); binkd's systemd unit (--binkd-unit): null for Debian's.
  const char* binkdConfig = nullptr;
  const char* binkdUnit = nullptr;
};
int checkConfiguration(const CheckOptions& options);

// check's binkd side (binkd_check.cpp), after the configuration has loaded:
// binkd's side of the site, and a warning for each thing that keeps binkd
// from serving it (logPath is the Log line's path, empty without one).
void checkBinkd(const Site& site, const CheckOptions& options, const std::string& logPath);

// What init makes: a site in dir for this system's address; with user (not
// null) the site is that user's. With binkd, a site that Debian's binkd
// serves: the address (unless given), binkd's outbound and the user it runs
// as are taken from binkd's configuration (binkdConfig, by default
// /etc/binkd/binkd.cfg), and the site must lie where the sandbox of binkd's
// systemd unit (binkdUnit, by default Debian's) lets binkd write.
struct InitOptions {
  const char* dir = nullptr;
  FidoAddress address;
  bool addressGiven = false;
  const char* user = nullptr;
  bool binkd = false;
  const char* binkdConfig = nullptr;
  const char* binkdUnit = nullptr;
};
// argv0 finds the programs beside the tool.
int initSite(const char* argv0, const InitOptions& options);

// What filelist writes: the list for public callers or for listed nodes,
// from the configuration at configPath, to the file out (replaced whole)
// or, when out is null, to standard output.
struct FileListOptions {
  const char* configPath = kDefaultConfig;
  bool listed = false;
  const char* out = nullptr;
};
int writeFileList(const FileListOptions& options);

// Which messages list shows: all, or those addressed to one node (and its
// points) or to one point.
struct DestinationFilter {
  bool active = false;
  FidoAddress address;
  bool pointGiven = false;
};
int listMessages(const char* netmailDir, const DestinationFilter& filter);
int showMessage(const char* path);
// What waits for node in the flow files of the outbound whose own zone is
// ownZone (other zones beside it as DIR.ZZZ).
int listOutbound(const char* outboundDir, int ownZone, const FidoAddress& node);

// ---- Shared helpers -------------------------------------------------------

// Text as it may be shown on a terminal: control characters written in
// caret form ("\x01INTL" => "^AINTL", ESC => "^["), other bytes as they are.
std::string readable(const std::string& text);
// A NUL-ended header field, never read beyond its width.
std::string fieldText(const char* field, std::size_t width);

// The attribute bits by their FLAGS names ("PVT CRA FIL"), the Local bit as
// "Local", bits without a name in hexadecimal; "-" for none.
std::string attributeNames(std::uint16_t attribute);
// The FLAGS-word bits by name, in bit order ("DIR KFS"); "-" for none.
std::string flagWordNames(std::uint16_t flags);

// The zone that readMessage is given as default, so that a message without
// a usable INTL line is told apart: no zone is ever that number in practice.
constexpr std::int16_t kZoneUnknown = INT16_MIN;
// zone:net/node[.point], or net/node[.point] when the zone is unknown.
std::string addressText(const FidoAddress& address);

// What a directory is, and whether it can be listed, tested without
// reading or changing it. A path through a file names nothing: Missing.
enum class DirState { Readable, Missing, NotDirectory, Unreadable };
// error receives the system's error number for Unreadable.
DirState probeDirectory(const std::string& dir, int& error);
// True when a new file can be made in the directory prefix (empty for the
// current directory): a hidden temporary file is created and removed again.
// error receives the system's error number when not.
bool directoryTakesNewFile(const std::string& prefix, int& error);

// An error number with the system's reason: "Err 13: Permission denied".
std::string errorReason(int error);
