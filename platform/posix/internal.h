// What the POSIX sources of the platform layer (platform/posix/*.cpp)
// share with each other, and nothing else includes: the case-blind lookup
// of names (names.cpp) and the creation of files that a root run gives to
// the site's owner (files.cpp).
#pragma once

#if !defined(_WIN32)

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace posix {

// True when the text holds a letter a to z or A to Z.
bool hasLetter(const std::string& s);
// Every '\' read as '/': "netmail\1.msg" => "netmail/1.msg".
std::string slashed(const char* path);
// True when the name exists, a dangling link included.
bool nameExists(const std::string& path);
// The entries of the directory prefix dir ("" for the current directory,
// or ending in '/') that equal name without regard to case, in natural
// order. dirFd, when not -1, is that directory open: probes then look up
// the name alone rather than the whole path. absentAsWritten: the caller
// has just found no entry of name as written, so that one is not probed.
std::vector<std::string> spellingsNoCase(const std::string& dir, const std::string& name, int dirFd = -1,
                                         bool absentAsWritten = false);
// Lookups of names in dir by spellingsNoCase are about to follow, one for
// each of names (each missing as written), whose misses as written cost
// about nanosPerProbe each: dir is read at once when that costs less than
// probing every spelling of them, and otherwise they may all be probed.
void planSpellings(const std::string& dir, const std::vector<std::string>& names, std::uint64_t nanosPerProbe);
// The first of spellingsNoCase, or empty.
std::string lookupNoCase(const std::string& dir, const std::string& name);
// The path with each component that does not exist as written looked up in
// any case; from the first that exists in no case on, the rest as written.
std::string resolveCase(const std::string& path);
// This program created or removed the name at hostPath: a listing kept of
// its directory is brought up to date.
void noteChanged(const std::string& hostPath);
// The directory of hostPath is about to change in ways not told one by
// one: its listing, if any, is read again when next needed.
void forgetListing(const std::string& hostPath);
// The directory that a prefix names, as the OS takes it: "" => ".".
std::string directoryOfPrefix(const std::string& dirPrefix);

// Gives the file at from the new name to, which must not exist; false with
// errno EEXIST when it does.
bool linkOrRenameNew(const std::string& from, const std::string& to);
// open(2) for a file that may be created; run as root in a directory of
// another user, a new file is that user's before its name appears.
int openForWriting(const std::string& host, int flags, mode_t createMode = 0666);
// A directory just made at host: given to the owner of the directory that
// holds it when this process is root and that one belongs to another user.
bool giveToDirectoryOwner(const std::string& host);

}  // namespace posix

using namespace posix;

}  // namespace platform

#endif  // !defined(_WIN32)
