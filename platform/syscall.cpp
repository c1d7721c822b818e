// The seam of platform/syscall.h over the host's table of system calls.
#include "platform/syscall.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/syscall_table.h"

namespace platform {
namespace {

// The index of a call's name in the host's table, its count for none.
std::size_t indexOf(const syscalls::Table& table, const char* name) {
  for (std::size_t i = 0; name && i < table.count; ++i) {
    if (std::strcmp(table.names[i], name) == 0) return i;
  }
  return table.count;
}

}  // namespace

std::vector<std::string> systemCallNames() {
  const syscalls::Table& table = syscalls::hostTable();
  return std::vector<std::string>(table.names, table.names + table.count);
}

SystemCall systemCall(const char* name) {
  const syscalls::Table& table = syscalls::hostTable();
  const std::size_t i = indexOf(table, name);
  if (i == table.count) return nullptr;
  return table.replaced[i] ? table.replaced[i] : table.standard(i);
}

bool setSystemCall(const char* name, SystemCall call) {
  const syscalls::Table& table = syscalls::hostTable();
  const std::size_t i = indexOf(table, name);
  if (i == table.count) return false;
  table.replaced[i] = call;
  return true;
}

}  // namespace platform
