// The run-time error report: messages, the report's bytes, and what each
// error number means for the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/os.h"

// After a report on the console, on a line of its own, until a key is hit.
inline constexpr std::string_view kPromptText = "Hit any key to return to system";

// The message for the number, "Unprintable error" when there is none.
std::string_view errorMessage(std::uint16_t number);

// The report: carriage return and line feed, the message, for numbers below
// 0x9800 the location (" in line No line number in " below 0x9400, then
// "module FASTIKAL at address " and the address as two groups of four hex
// digits), carriage return and line feed. `placeOffset` is the failing
// place counted from the start of the program's image.
constexpr std::size_t kReportBytes = 160;
std::size_t formatReport(std::uint16_t number, std::uintptr_t placeOffset, char (&out)[kReportBytes]);

// A place in the program's code counted from the start of its image (0 for
// no place): the same in every run of one build.
std::uintptr_t offsetInImage(const void* place);

// The low-level failure texts: a line end, "run-time error ", then the
// code's own two lines.
enum class LowLevelFailure { stackOverflow, floatingPointNotLoaded, integerDivideByZero };
std::string_view lowLevelFailureText(LowLevelFailure failure);

// The exit status after the report: n for the numbered error n,
// kFatalStatus for everything else that is reported.
constexpr int kFatalStatus = 255;
int exitStatusFor(std::uint16_t number);

// The error that a failed write raises.
std::uint16_t writeFailureError(WriteFailure failure);
