// Compile-time profile switch. The 32-bit profile is the program quaymark,
// the 16-bit profile (QUAYMARK_DOS=1) the program quaymark-dos. The code
// differs only in the path limits and splitting, the FLAGS names, the MSGID
// serial, the width of Count, PubCount and their counters, and what a failed
// allocation does.
#pragma once

#include <cstdint>
#include <type_traits>

#ifndef QUAYMARK_DOS
#define QUAYMARK_DOS 0
#endif

constexpr bool kDosProfile = QUAYMARK_DOS != 0;

// Width of Count, PubCount and their counters: 16 bits in the 16-bit profile.
using CountInt = std::conditional_t<kDosProfile, std::int16_t, std::int32_t>;
