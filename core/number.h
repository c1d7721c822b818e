// Decimal numbers read the way the standard "%d" and "%ld" input reads
// them, without its undefined behaviour on overflow.
#pragma once

#include <cstdint>

// White space as the standard input functions skip it, and as it separates
// names: blank, TAB, LF, VT, FF, CR. Inline: the scans of subjects and
// kludge lines ask it of every byte.
inline bool isScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space, takes an optional sign and the digits as far as they
// go; p moves behind them. False when no digit stands there (p unchanged).
// "  -42abc" => -42, p at "abc". A number beyond 18 digits saturates, so
// that every caller's range check sees it as too large.
bool scanDecimal(const char*& p, std::int64_t& value);
