// How a host's table of system calls is made (posix/syscalls.h,
// windows/syscalls.h), for the host's platform sources and their tests:
// the host lists its calls as X(name, signature, standard, failure) in
// QUAYMARK_HOST_SYSCALLS, where failure is the result by which the call
// reports an error; these macros make of the list the enum Call, the
// sys:: wrapper of each call and the table behind platform/syscall.h.
#pragma once

#include <cstddef>

#include "platform/syscall.h"

#define QUAYMARK_SYSCALL_ENUM(name, type, standard, failure) name,
#define QUAYMARK_SYSCALL_NAME(name, type, standard, failure) #name,
#define QUAYMARK_SYSCALL_STANDARD(name, type, standard, failure) \
  case Call::name:                                               \
    return reinterpret_cast<SystemCall>(static_cast<type>(standard));
// sys::name(...) calls what is in force: the replacement a test put in
// the table, or the standard call.
#define QUAYMARK_SYSCALL_WRAPPER(name, type, standard, failure)                            \
  template <typename... Args>                                                              \
  inline auto name(Args... args) {                                                         \
    using Fn = type;                                                                       \
    const SystemCall replaced = replacedCalls[static_cast<std::size_t>(Call::name)];       \
    const Fn call = replaced ? reinterpret_cast<Fn>(replaced) : static_cast<Fn>(standard); \
    return call(args...);                                                                  \
  }

// Defines, inside namespace platform, the host's table behind
// platform/syscall.h from its list: the replacements (all zero, so every
// call is the standard one from before any code runs), the calls' names
// and their standard functions, and syscalls::hostTable. Used once, by the
// host's syscalls.cpp, with the namespace of its list.
#define QUAYMARK_SYSCALL_HOST_TABLE(host)                                                                    \
  namespace host {                                                                                           \
  SystemCall replacedCalls[static_cast<std::size_t>(Call::count)] = {};                                      \
  namespace {                                                                                                \
  const char* const kNames[] = {QUAYMARK_HOST_SYSCALLS(QUAYMARK_SYSCALL_NAME)};                              \
  SystemCall standardCall(std::size_t i) {                                                                   \
    switch (static_cast<Call>(i)) {                                                                          \
      QUAYMARK_HOST_SYSCALLS(QUAYMARK_SYSCALL_STANDARD)                                                      \
      case Call::count:                                                                                      \
        break;                                                                                               \
    }                                                                                                        \
    return nullptr;                                                                                          \
  }                                                                                                          \
  }                                                                                                          \
  }                                                                                                          \
  namespace syscalls {                                                                                       \
  const Table& hostTable() {                                                                                 \
    static const Table table{host::kNames, static_cast<std::size_t>(host::Call::count), host::replacedCalls, \
                             host::standardCall};                                                            \
    return table;                                                                                            \
  }                                                                                                          \
  }

namespace platform {
namespace syscalls {

// The host's table, for the seam of platform/syscall.h (syscall.cpp).
struct Table {
  const char* const* names;
  std::size_t count;
  SystemCall* replaced;                   // null where the standard call is in force
  SystemCall (*standard)(std::size_t i);  // the standard call of entry i
};
// Defined by the host's syscalls.cpp.
const Table& hostTable();

}  // namespace syscalls
}  // namespace platform
