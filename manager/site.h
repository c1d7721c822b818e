// The site: what the configuration said, once read. Nothing changes a Site
// after the reading; every command takes it as const Site&, and what one
// request changes lives in its Request (manager/request.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/address.h"
#include "core/profile.h"

// A Node line: a caller the site knows, its password and the words of its
// file attaches.
struct Node {
  FidoAddress address;
  std::string password;          // at most 39 characters
  std::uint16_t attributes = 0;  // attribute bits of its file attaches
  std::uint16_t flags = 0;       // FLAGS-word bits of its file attaches
};

// Dir, SDir and LDir are searched by name (SDir for listed callers only);
// LDir and Lock refuse full-path requests into their trees, and a Lock is
// never searched.
enum class AreaKind : std::int32_t { Dir = 0, SDir = 1, LDir = 2, Lock = 3 };

struct AreaEntry {
  AreaEntry() = default;
  AreaEntry(std::string path, AreaKind kind, std::string password = std::string())
      : path(std::move(path)), kind(kind), password(std::move(password)) {}

  std::string path;  // ends in a separator or ':'
  AreaKind kind = AreaKind::Dir;
  // The area's password ("Dir /srv/beta !tester"): its files are served
  // only to a request that gives it. Empty: none (a Lock never has one).
  std::string password;
};

struct AliasEntry {
  AliasEntry() = default;
  AliasEntry(std::string name, std::string target, bool newest = false, std::string password = std::string())
      : name(std::move(name)), target(std::move(target)), newest(newest), password(std::move(password)) {}

  std::string name;
  std::string target;  // without the '>' of a newest alias
  // "Alias NODELIST >nodelist.*": of every file the target finds, only the
  // newest by modification time.
  bool newest = false;
  // The alias's password ("Alias BETA beta.zip !tester"): the alias serves
  // only a request that gives it, and then asks no area's password. Empty:
  // none.
  std::string password;
};

// A store of what a caller is to get (manager/store.h).
struct Store;

// How the request processor hands the caller its report (SrifReport): a
// text file, a netmail packet that the caller's tosser takes in, or both.
enum class ReportForm : std::int32_t { Text = 0, NetMail = 1, Both = 2 };
// The setting's words, in the order of the values.
inline constexpr const char* kReportFormWords[] = {"Text", "NetMail", "Both"};

// The from-name of created messages when no Name line sets one.
inline constexpr char kDefaultFromName[] = "Quaymark";
// The request name of the file list when no SrifFilesName line sets one.
inline constexpr char kDefaultFilesName[] = "FILES";
// The site's domain when no Domain line names one.
inline constexpr char kDefaultDomain[] = "fidonet";

struct Site {
  FidoAddress ownAddress{"*"};            // all four parts -1 until Address sets it
  std::optional<std::string> netmailDir;  // as written; none until NetMail sets it
  std::string fromName = kDefaultFromName;
  CountInt countLimit = 10;
  std::int32_t sizeLimit = 500000;
  CountInt pubCountLimit = 5;
  std::int32_t pubSizeLimit = 200000;
  bool publicAllowed = false;
  std::vector<Node> nodeList;
  std::vector<AreaEntry> areaList;  // Dir, SDir, LDir and Lock in their order
  std::vector<AliasEntry> aliasList;
  std::optional<std::string> logPath;  // the first Log line's
  std::string configPath;              // the file the site was read from
  // For the mailer's request processor: the deferred way (file-attach
  // messages) in place of sending in the session, and whether the request
  // names for the hold list and cancel are served.
  bool srifAttach = false;
  bool srifMagicNames = true;
  ReportForm srifReport = ReportForm::Both;
  // The request name that the request processor answers with a list of
  // the caller's files when no alias and no area file has it (without
  // regard to case); empty: none.
  std::string srifFilesName = kDefaultFilesName;
  // The FidoNet domain of this site's addresses (Domain): a caller's
  // address of another domain is never a node of the configuration.
  std::string siteDomain = kDefaultDomain;
  std::optional<std::string> outboundDir;  // the mailer's outbound; none until Outbound sets it
  // Where s puts the files it grants (AttachTo): a row of the stores;
  // null for the first, the netmail directory.
  const Store* attachTo = nullptr;
};

// The first Node of the site for address; null when it has none.
const Node* findNode(const Site& site, const FidoAddress& address);

// True when the site has an area that a name search looks into: any but a
// Lock.
bool hasSearchArea(const Site& site);

// The first alias whose name is request as a whole text without regard to
// case; null when none is. One replacement only: its target is not looked
// up again.
const AliasEntry* findAlias(const Site& site, const char* request);

// The alias target of findAlias, or request itself when no alias names it.
const char* resolveAlias(const Site& site, const char* request);

// Two passwords compared as a Node's is: whole texts, the letters a to z
// equal A to Z, every other byte (a NUL too) must be equal.
bool samePassword(const std::string& a, const std::string& b);

// True when password is that of an alias or an area of the site.
bool isFilePassword(const Site& site, const std::string& password);
