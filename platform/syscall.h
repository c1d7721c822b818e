// The system calls of this host's platform sources, by name, for tests: a
// test puts a call of its own in place of one (open, write, fsync, link,
// rename, CreateFileA, MoveFileExA...) to make it fail as a full disk, a
// broken file system or another program would, and sees what the platform
// layer does then, in-process and without root. SQLite's os layer has the
// same seam. Free of OS types: a replacement is cast to SystemCall and must
// have the signature of the call it replaces, which the host's source
// gives (platform/posix/syscalls.h, platform/windows/syscalls.h). A run of
// the programs keeps the standard calls.
#pragma once

#include <string>
#include <vector>

namespace platform {

using SystemCall = void (*)();

// The names of the calls that can be replaced, in the order of the table.
std::vector<std::string> systemCallNames();
// The call now in force for name: the standard one unless replaced. Null
// for a name that is not in the table.
SystemCall systemCall(const char* name);
// Puts call in place of name's, or the standard one again when call is
// null. False for a name that is not in the table.
bool setSystemCall(const char* name, SystemCall call);

}  // namespace platform
