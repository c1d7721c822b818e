// Compile-time profile switch. The 32-bit profile is the program quaymark,
// the 16-bit profile (QUAYMARK_DOS=1) the program quaymark-dos; the code
// differs only where the design names a difference.
#pragma once

#include <cstdint>
#include <type_traits>

#ifndef QUAYMARK_DOS
#define QUAYMARK_DOS 0
#endif

constexpr bool kDosProfile = QUAYMARK_DOS != 0;

// Width of Count, PubCount and their counters: 16 bits in the 16-bit profile.
using CountInt = std::conditional_t<kDosProfile, std::int16_t, std::int32_t>;
