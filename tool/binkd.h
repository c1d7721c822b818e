// binkd's side of a site, as quaymark-tool reads it: the mailer's
// configuration (binkd.cfg and its includes) and the sandbox of its
// systemd unit. init takes the address, the outbound, the inbound and the
// site's user from them; check compares them with quaymark.cfg.
#pragma once

#include <string>
#include <vector>

#include "core/address.h"

// Debian's places for binkd's configuration and its systemd unit.
constexpr char kBinkdConfig[] = "/etc/binkd/binkd.cfg";

// Where a line of binkd's configuration stands, for messages:
// "/etc/binkd/binkd.cfg line 289".
struct BinkdPlace {
  std::string file;
  int line = 0;
  std::string text() const;
};

struct BinkdAddress {
  FidoAddress address;
  std::string domain;  // as written after '@', or the first domain's name
};

// domain NAME PATH ZONE, or domain NAME alias-for OTHER.
struct BinkdDomain {
  std::string name;
  std::string path;  // the outbound of its own zone; empty for an alias
  int zone = 0;
  std::string aliasFor;  // the domain it stands for, or empty
};

// exec "COMMAND" MASK...: binkd runs COMMAND when a received file fits a mask.
struct BinkdExec {
  std::string command;
  std::vector<std::string> masks;
  BinkdPlace place;
  // True when a mask takes a request list ("*.req"); binkd compares
  // without regard to case.
  bool takesRequestLists() const;
  // The command's words, split at blanks outside quotes: "'/a b/x' *S" =>
  // {"/a b/x", "*S"}; a '\' stays, as in the DOS paths of binkd's sample.
  std::vector<std::string> words() const;
};

// node ADDRESS [options] [hosts [password[,pkt[,out]] ...]]: the session
// password only, never shown.
struct BinkdNode {
  FidoAddress address;
  bool hasPassword = false;  // "-" or nothing: none
  std::string password;
  BinkdPlace place;
};

struct BinkdConfig {
  std::string path;                     // the main file, as given
  std::vector<BinkdAddress> addresses;  // in the order of the address lines
  std::vector<BinkdDomain> domains;
  std::string inbound;  // as written; empty when not given
  std::string inboundNonsecure;
  std::string tempInbound;
  std::vector<BinkdExec> execs;
  std::vector<BinkdNode> nodes;
  // Included files that could not be read, each with the system's reason:
  // "/etc/binkd/binkd.inc (Permission denied)".
  std::vector<std::string> unreadable;

  // The outbound that binkd uses for zone: the path of the domain whose
  // zone it is, else that of the main address's domain with ".zzz" (three
  // hexadecimal digits) behind it; empty when no domain has a path.
  std::string outboundFor(int zone) const;
  // The domain of the main address, aliases followed; null when none.
  const BinkdDomain* mainDomain() const;
  const BinkdNode* findNode(const FidoAddress& address) const;
};

// Reads binkd's configuration with its includes, as binkd splits its
// words: blanks apart, '"' quoting, '\' taking the next character as it is,
// and a '#' that begins a word beginning a comment. False when the main
// file cannot be read; why then holds the reason.
bool readBinkdConfig(const std::string& path, BinkdConfig& config, std::string& why);

// What the sandbox of binkd's systemd unit lets binkd, and every program it
// runs, write and see. Read from the unit file and its drop-ins: the keys
// ProtectSystem, ProtectHome, PrivateTmp, ReadWritePaths, ReadOnlyPaths,
// InaccessiblePaths and the directories of StateDirectory, LogsDirectory,
// CacheDirectory and RuntimeDirectory.
struct BinkdSandbox {
  bool found = false;         // a unit was read
  std::string unit;           // its path
  std::string protectSystem;  // "strict", "full", "yes" or "no"
  std::string protectHome;    // "yes", "read-only", "tmpfs" or "no"
  bool privateTmp = false;
  std::vector<std::string> readWrite;  // as written, without a '-' or '+' in front
  std::vector<std::string> readOnly;
  std::vector<std::string> inaccessible;

  // Empty when binkd may write at path (a file or a directory, canonical
  // form); otherwise why not, for a message.
  std::string refusesWrite(const std::string& path) const;
  // Empty when binkd sees path as the sysop does; otherwise why not
  // (ProtectHome hides it, or PrivateTmp gives binkd a /tmp of its own).
  std::string hides(const std::string& path) const;
  // The writable places, for a message: "ReadWritePaths=/var/log/binkd/ ...".
  std::string writableText() const;
};

// Debian's unit, /etc/systemd/system/binkd.service before
// /lib/systemd/system/binkd.service, with the drop-ins of
// /etc/systemd/system/binkd.service.d; or unitPath and unitPath.d when
// unitPath is not empty. found stays false when there is no unit.
BinkdSandbox readBinkdSandbox(const std::string& unitPath);

// The owner of binkd's outbound, the user binkd runs as (Debian: ftn);
// empty when it cannot be told.
std::string outboundOwner(const std::string& outbound);
