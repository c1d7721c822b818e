#include "core/number.h"

bool scanDecimal(const char*& p, std::int64_t& value) {
  constexpr std::int64_t kSaturated = 1000000000000000000;  // 10^18
  const char* q = p;
  while (isScanSpace(*q)) ++q;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (*q < '0' || *q > '9') return false;
  // Leading zeros leave v at 0, so they do not count towards the 18 digits.
  std::int64_t v = 0;
  for (; *q >= '0' && *q <= '9'; ++q) {
    // Past 18 digits the value stays at 10^18, far below the 64-bit limit.
    v = v < kSaturated / 10 ? v * 10 + (*q - '0') : kSaturated;
  }
  value = negative ? -v : v;
  p = q;
  return true;
}
