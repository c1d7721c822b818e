/*
 * Checks FidoAddress from both sides: text read into the four parts, and the parts compared and
 * written back as text. The parse table looks at each part by itself before it compares whole
 * addresses, so a failure points at the number that went wrong. The format table fills the parts
 * directly, which keeps its results independent of parse, and ParsesBack then joins the two
 * directions. No test changes anything that another one reads, so they may run in any order.
 */
#include "core/address.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Readable failure messages; found by argument-dependent lookup.
void PrintTo(const FidoAddress& a, std::ostream* os) {
  *os << a.zone << ":" << a.net << "/" << a.node << "." << a.point;
}

namespace {

struct ParseCase {
  // May be null, which is why failure messages go through show instead of streaming the pointer.
  const char* text;
  int zone, net, node, point;
};

// Null is answered apart because building a std::string from a null pointer is undefined. The
// quotes make an empty text or a leading blank visible in a failure message.
std::string show(const char* text) { return text ? "\"" + std::string(text) + "\"" : "<null>"; }

// Every text of the address grammar's edge cases, and the numbers that do
// not fit a 16-bit part.
const std::vector<ParseCase> kParseCases = {
    {nullptr, -2, -2, -2, -2},
    {"", 0, 0, 0, 0},
    {"2:463/68", 2, 463, 68, 0},
    {"2:463/68.7", 2, 463, 68, 7},
    {"2:463/68.0", 2, 463, 68, 0},
    {"2:463/68 secret HOLD", 2, 463, 68, 0},
    {"2:463/68.7 secret", 2, 463, 68, 7},
    {"02:0463/068.007", 2, 463, 68, 7},
    {"2:463", 2, 463, 0, 0},
    {"2", 2, 0, 0, 0},
    {"2:", 2, 0, 0, 0},
    {"2:463/", 2, 463, 0, 0},
    {"2:463/68.", 2, 463, 68, 0},
    {":463/68", 0, 463, 68, 0},
    {":/.", 0, 0, 0, 0},
    {" 2:463/68", 0, 0, 0, 0},
    {"*", -1, -1, -1, -1},
    {"*:463/68", -1, -1, -1, -1},
    {"*garbage\n", -1, -1, -1, -1},
    {"2:*", 2, -1, -1, -1},
    {"2:*/68", 2, -1, -1, -1},
    {"2:463/*", 2, 463, -1, -1},
    {"2:463/*.7", 2, 463, -1, -1},
    {"2:463/68.*", 2, 463, 68, -1},
    {"2:463/68.*x", 2, 463, 68, -1},
    {"2:46*", -2, -2, -2, -2},
    {"2*", -2, -2, -2, -2},
    {"463/68", -2, -2, -2, -2},
    {"2:463.68", -2, -2, -2, -2},
    {"2:463/68.7.1", -2, -2, -2, -2},
    {"2:463/68\n", -2, -2, -2, -2},
    {"2:463/68\r\n", -2, -2, -2, -2},
    {"2:463/68\t", -2, -2, -2, -2},
    {"2:463/68x", -2, -2, -2, -2},
    {"2:463/68.7x", -2, -2, -2, -2},
    {"-2:463/68", -2, -2, -2, -2},
    {"2:-1/1", -2, -2, -2, -2},
    {"+2:463/68", -2, -2, -2, -2},
    {"abc", -2, -2, -2, -2},
    {"2:4\xB3"
     "3/68",
     -2, -2, -2, -2},  // a byte above 127 is no digit
    {"\xB2:463/68", -2, -2, -2, -2},
    // 16 bits hold 32767 at most; anything above makes the whole text
    // invalid, in any part, instead of wrapping to another node's number.
    {"32767", 32767, 0, 0, 0},
    {"32767:32767/32767.32767", 32767, 32767, 32767, 32767},
    {"000000000000000000032767:1/1", 32767, 1, 1, 0},
    {"32768", -2, -2, -2, -2},
    {"65535", -2, -2, -2, -2},
    {"65536", -2, -2, -2, -2},
    {"65538:463/68", -2, -2, -2, -2},
    {"99999", -2, -2, -2, -2},
    {"99999999999999999999999", -2, -2, -2, -2},
    {"2:32768/68", -2, -2, -2, -2},
    {"2:463/65536", -2, -2, -2, -2},
    {"2:463/68.32768", -2, -2, -2, -2},
    {"2:463/68.99999 secret", -2, -2, -2, -2},
};

// The row "65538:463/68" shows what the range check prevents: 65538 - 65536 = 2, so a zone merely
// cut to 16 bits would read as the valid address 2:463/68.
TEST(FidoAddressParse, Table) {
  for (const ParseCase& c : kParseCases) {
    // A fresh address is already 0:0/0.0, so a row that expects 0 cannot tell a part set to 0 from
    // one left alone. ResetsEveryPart covers that with an address already in use.
    FidoAddress a;
    a.parse(c.text);
    // EXPECT rather than ASSERT, so that one wrong part does not hide the other parts or the rows
    // behind it.
    EXPECT_EQ(a.zone, c.zone) << show(c.text);
    EXPECT_EQ(a.net, c.net) << show(c.text);
    EXPECT_EQ(a.node, c.node) << show(c.text);
    EXPECT_EQ(a.point, c.point) << show(c.text);
    // Constructing from text is the same operation.
    EXPECT_EQ(FidoAddress(c.text), a) << show(c.text);
  }
}

TEST(FidoAddressParse, ResetsEveryPart) {
  // A reused address keeps nothing of its last value.
  FidoAddress a("1:2/3.4");
  // Node and point are missing from the text, so the old 3 and 4 must become 0.
  a.parse("5:6");
  EXPECT_EQ(a, FidoAddress("5:6/0.0"));
  // The '*' fills its own part and the point behind it with -1, while zone and net keep the
  // numbers read before it.
  a.parse("7:8/*");
  EXPECT_EQ(a.zone, 7);
  EXPECT_EQ(a.net, 8);
  EXPECT_EQ(a.node, -1);
  EXPECT_EQ(a.point, -1);
  // The point is -1 from the wildcard at this stage; a text without a point must set it back to 0.
  a.parse("9:9/9");
  EXPECT_EQ(a.point, 0);
}

TEST(FidoAddressParse, WildcardAndInvalidTests) {
  struct Case {
    const char* text;
    bool wildcard;
    bool invalid;
  };
  // The empty text is neither wildcard nor invalid, since it reads as 0:0/0; null, in contrast, is
  // invalid.
  const Case cases[] = {
      {"2:463/68", false, false},    {"*", true, false},     {"2:463/68.*", true, false}, {"2:*", true, false},
      {"2:463/68.7.1", false, true}, {nullptr, false, true}, {"", false, false},          {"32768", false, true},
  };
  for (const Case& c : cases) {
    FidoAddress a(c.text);
    EXPECT_EQ(a.hasWildcard(), c.wildcard) << show(c.text);
    EXPECT_EQ(a.isInvalid(), c.invalid) << show(c.text);
  }
  // Either marker in any single part counts.
  for (int part = 0; part < 4; ++part) {
    for (int marker : {-1, -2}) {
      // Built anew in each round, so exactly one part holds a marker. The part is written directly
      // because an invalid text sets all four to -2, and a lone -2 could not come from parse.
      FidoAddress a("2:463/68.7");
      std::int16_t* parts[4] = {&a.zone, &a.net, &a.node, &a.point};
      *parts[part] = static_cast<std::int16_t>(marker);
      EXPECT_EQ(a.hasWildcard(), marker == -1) << "part " << part;
      EXPECT_EQ(a.isInvalid(), marker == -2) << "part " << part;
    }
  }
}

TEST(FidoAddress, EqualityComparesAllFourParts) {
  const FidoAddress base("2:463/68.7");
  // Leading zeros are gone after parsing, so 02 and 07 equal 2 and 7. Each of the next four lines
  // differs from base in one part only, which catches a comparison that leaves a part out.
  EXPECT_EQ(base, FidoAddress("02:463/68.07"));
  EXPECT_NE(base, FidoAddress("2:463/68"));
  EXPECT_NE(base, FidoAddress("1:463/68.7"));
  EXPECT_NE(base, FidoAddress("2:464/68.7"));
  EXPECT_NE(base, FidoAddress("2:463/69.7"));
  // Markers compare as plain numbers.
  EXPECT_EQ(FidoAddress("*"), FidoAddress("*:1/1"));
  // Two different invalid texts compare equal, as both end as -2 in all four parts; equality says
  // nothing about validity.
  EXPECT_EQ(FidoAddress(nullptr), FidoAddress("abc"));
  // A wildcard is not matched as a pattern here: node -1 is simply not 68.
  EXPECT_NE(FidoAddress("2:463/*"), FidoAddress("2:463/68"));

  FidoAddress copy = base;
  copy.point = 0;
  EXPECT_EQ(base.point, 7) << "copied by value";
  EXPECT_EQ(copy, FidoAddress("2:463/68"));
}

TEST(FidoAddressFormat, Table) {
  struct Case {
    int zone, net, node, point;
    const char* want;
  };
  const Case cases[] = {
      {2, 463, 68, 0, "2:463/68"},
      {2, 463, 68, 7, "2:463/68.7"},
      {-1, -1, -1, -1, "-1:-1/-1.-1"},
      {0, 0, 0, 0, "0:0/0"},
      {2, 463, -1, -1, "2:463/-1.-1"},
      {2, 463, 68, -1, "2:463/68.-1"},  // a wildcard point is not 0, so it prints
      {-2, -2, -2, -2, "-2:-2/-2.-2"},
      {32767, 32767, 32767, 32767, "32767:32767/32767.32767"},
      {-32768, -32768, -32768, -32768, "-32768:-32768/-32768.-32768"},  // the longest text
      {2, 0, 0, 0, "2:0/0"},
  };
  // The parts are assigned directly because parse takes no sign, so negative rows could not be
  // made from text.
  for (const Case& c : cases) {
    FidoAddress a;
    a.zone = static_cast<std::int16_t>(c.zone);
    a.net = static_cast<std::int16_t>(c.net);
    a.node = static_cast<std::int16_t>(c.node);
    a.point = static_cast<std::int16_t>(c.point);
    // In the longest row each part takes 6 characters, so 4 * 6 plus the three separators gives
    // 27.
    EXPECT_EQ(a.format(), c.want);
  }
}

TEST(FidoAddressFormat, ParsesBack) {
  // Only texts in the form that format writes belong here. "2:463/68.0" would come back as
  // "2:463/68" and fail the text comparison, although the address is the same.
  for (const char* text : {"2:463/68", "2:463/68.7", "0:0/0", "32767:1/2.3"}) {
    FidoAddress a(text);
    std::string formatted = a.format();
    EXPECT_EQ(formatted, text);
    EXPECT_EQ(FidoAddress(formatted.c_str()), a);
  }
}

// Each call gives its own text: two addresses formatted for one line both
// show, the first one unchanged by the second.
TEST(FidoAddressFormat, EachCallGivesItsOwnText) {
  const FidoAddress first("2:463/68.7");
  const FidoAddress second("1:2/3");
  const std::string a = first.format();
  const std::string b = second.format();
  EXPECT_EQ(a, "2:463/68.7");
  EXPECT_EQ(b, "1:2/3");
  // Both results live in one expression; if format handed out a shared buffer, one address could
  // appear twice.
  EXPECT_EQ(first.format() + " " + second.format(), "2:463/68.7 1:2/3");
}

}  // namespace
