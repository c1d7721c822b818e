/*
 * Runs scanDecimal over a table of texts and checks its result, the value and the stopping place
 * together.
 */
#include "core/number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScanDecimal, ReadsLikeTheStandardInput) {
  const struct {
    const char* text;
    bool read;
    std::int64_t value;
    const char* rest;  // where the reading stops
  } cases[] = {
      {"10 files", true, 10, " files"},
      {"  \t-3", true, -3, ""},
      {"+7x", true, 7, "x"},
      {"007", true, 7, ""},
      {"2147483648", true, 2147483648LL, ""},
      {"99999999999999999999999", true, 1000000000000000000LL, ""},
      {"-99999999999999999999999", true, -1000000000000000000LL, ""},
      {"abc", false, 0, "abc"},
      {"-", false, 0, "-"},
      {"- 5", false, 0, "- 5"},
      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    const char* p = c.text;
    // Failing rows expect this 0 and the whole text back: for "- 5" p must still be at the sign,
    // although the scan has looked past it.
    std::int64_t value = 0;
    EXPECT_EQ(scanDecimal(p, value), c.read) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(std::string(p), c.rest) << c.text;
  }
}

}  // namespace
