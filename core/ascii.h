// ASCII rules that DOS names and configuration keywords follow: only the
// letters A to Z fold; bytes of 128 and more, and the neighbours of the
// letters such as '[' and '{', equal only themselves. Header only and free
// of any other include, so that every layer, the platform's too, uses this
// one copy.
#pragma once

#include <cstddef>

// 'Q' => 'q'; '[' and 0xC4 stay as they are.
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// 'q' => 'Q'; '{' and 0xE4 stay as they are.
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A to Z and a to z; no other byte has a second case.
constexpr bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr bool sameCharNoCase(char a, char b) { return asciiLower(a) == asciiLower(b); }

// Whole texts equal without regard to case: "README.txt" == "readme.TXT".
// Two null pointers are equal; a null and a text are not.
inline bool equalsNoCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  for (; *a && *b; ++a, ++b) {
    if (!sameCharNoCase(*a, *b)) return false;
  }
  return *a == *b;
}

// True when text begins with prefix over the prefix's whole length:
// ("count 10", "Count ") => true, ("Count", "Count ") => false.
inline bool startsWithNoCase(const char* text, std::size_t textLength, const char* prefix,
                             std::size_t prefixLength) {
  if (prefixLength > textLength) return false;
  for (std::size_t i = 0; i < prefixLength; ++i) {
    if (!sameCharNoCase(text[i], prefix[i])) return false;
  }
  return true;
}
