// What a real divide error reports, checked alike on every platform.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

#include "example_lines.h"
#include "os/host.h"

// The output ends with the report of "Division by zero", whose address lies
// within the first 256 bytes of `function`, counted from the image's start.
inline void expectDivisionReportedInside(const std::string& output, const void* function) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        output,
        m,
        std::regex("\r\nDivision by zero in line No line number in module FASTIKAL at " + kReportAddress + "\r\n$")))
        << output;
    const unsigned long offset = std::stoul(m[1].str() + m[2].str(), nullptr, 16);
    const auto start = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(function) -
                                                  reinterpret_cast<std::uintptr_t>(imageStart()));
    EXPECT_GE(offset, start);
    EXPECT_LT(offset, start + 256);
}
