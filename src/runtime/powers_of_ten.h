// The powers of ten that a 64-bit whole number holds, for the two
// conversions between decimal and binary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
}();
