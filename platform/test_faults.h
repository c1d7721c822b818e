// Making a system call of the host's platform sources fail, for each
// host's faults_test.cpp (its only includer): ScopedFailure puts a stub in
// the table of platform/syscall.h that fails as Plan says and passes the
// other calls on. The host's part gives setSystemError, which sets the
// error as the host's calls report it (errno; on Windows GetLastError too).
// The host's syscalls.h is included first: the stubs are made from its list.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/syscall.h"
#include "platform/syscall_table.h"

namespace platform_test {

// Sets the error that a failing call reports. Defined by the host's part.
void setSystemError(unsigned long error);

namespace {

using platform::host::Call;

constexpr std::size_t kCalls = static_cast<std::size_t>(Call::count);

// What a failing call does: from its (skip + 1)th call on, times calls
// (all when -1) fail with error, where the path argument (if any) holds
// pathHas (any path when empty); the others go to the call that was in
// force before.
struct Plan {
  unsigned long error = 0;
  int skip = 0;
  int times = -1;
  std::string pathHas;
  int calls = 0;     // calls that matched
  int failures = 0;  // calls that failed
  platform::SystemCall before = nullptr;
};
Plan plans[kCalls];

// The result by which each call reports a failure, from the host's list.
template <Call C>
struct Failure;
#define QUAYMARK_TEST_FAILURE(name, type, standard, failure) \
  template <>                                                \
  struct Failure<Call::name> {                               \
    static auto value() { return failure; }                  \
  };
QUAYMARK_HOST_SYSCALLS(QUAYMARK_TEST_FAILURE)
#undef QUAYMARK_TEST_FAILURE

template <Call C, typename F>
struct Stub;

template <Call C, typename R, typename... A>
struct Stub<C, R (*)(A...)> {
  static R call(A... args) {
    Plan& plan = plans[static_cast<std::size_t>(C)];
    bool matches = true;
    if constexpr (sizeof...(A) > 0) {
      using First = std::tuple_element_t<0, std::tuple<A...>>;
      if constexpr (std::is_same_v<First, const char*>) {
        const char* path = std::get<0>(std::tuple<A...>(args...));
        matches = plan.pathHas.empty() || (path && std::strstr(path, plan.pathHas.c_str()));
      }
    }
    if (matches && ++plan.calls > plan.skip && (plan.times < 0 || plan.failures < plan.times)) {
      ++plan.failures;
      setSystemError(plan.error);
      return (R)(Failure<C>::value());
    }
    return reinterpret_cast<R (*)(A...)>(plan.before)(args...);
  }
};

struct StubEntry {
  const char* name;
  platform::SystemCall stub;
};

const StubEntry kStubs[] = {
#define QUAYMARK_TEST_STUB(name, type, standard, failure) \
  {#name, reinterpret_cast<platform::SystemCall>(&Stub<Call::name, type>::call)},
    QUAYMARK_HOST_SYSCALLS(QUAYMARK_TEST_STUB)
#undef QUAYMARK_TEST_STUB
};

// Makes the named call fail for the life of the object (as Plan says), and
// puts back the one in force before in every case.
class ScopedFailure {
 public:
  ScopedFailure(const char* name, unsigned long error, int skip = 0, int times = -1,
                const std::string& pathHas = "") {
    for (std::size_t i = 0; i < kCalls; ++i) {
      if (std::strcmp(kStubs[i].name, name) != 0) continue;
      index_ = i;
      Plan& plan = plans[i];
      plan = Plan{};
      plan.error = error;
      plan.skip = skip;
      plan.times = times;
      plan.pathHas = pathHas;
      plan.before = platform::systemCall(name);
      if (!platform::setSystemCall(name, kStubs[i].stub)) std::abort();
      return;
    }
    std::abort();  // no such call in the table
  }
  ~ScopedFailure() { platform::setSystemCall(kStubs[index_].name, plans[index_].before); }
  ScopedFailure(const ScopedFailure&) = delete;
  ScopedFailure& operator=(const ScopedFailure&) = delete;
  // How many calls failed.
  int failures() const { return plans[index_].failures; }

 private:
  std::size_t index_ = 0;
};

// Every call of the table has its standard form, can be replaced and is
// put back; a name that is not in the table is refused.
inline void expectEveryCallReplaceable(unsigned long error) {
  const std::vector<std::string> names = platform::systemCallNames();
  ASSERT_EQ(names.size(), kCalls);
  for (const std::string& name : names) {
    const platform::SystemCall standard = platform::systemCall(name.c_str());
    ASSERT_NE(standard, nullptr) << name;
    {
      ScopedFailure failing(name.c_str(), error);
      EXPECT_NE(platform::systemCall(name.c_str()), standard) << name;
    }
    EXPECT_EQ(platform::systemCall(name.c_str()), standard) << name;
  }
  EXPECT_EQ(platform::systemCall("nosuchcall"), nullptr);
  EXPECT_FALSE(platform::setSystemCall("nosuchcall", nullptr));
  EXPECT_EQ(platform::systemCall(nullptr), nullptr);
}

}  // namespace
}  // namespace platform_test
