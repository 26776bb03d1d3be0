// What the console's tests on the fake layer share: the texts they look
// for, and the checks that the terminal was left as the shell had it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "test_support.h"

inline const std::string kPrompt(kPromptText);

// A test's string as a literal text (the string outlives the call).
inline std::string_view text(const std::string& s) { return s; }

inline std::vector<std::string> rows(const ScreenModel& screen, int from, int to) {
    std::vector<std::string> r;
    for (int i = from; i <= to; ++i) r.push_back(screen.row(i));
    return r;
}

// Everything start-up took over is back as the shell left it.
inline void expectAllPutBack(const FakeOperatingSystem& os) {
    EXPECT_EQ(os.terminalMode, FakeTerminalMode{});
    EXPECT_TRUE(os.screen.regionIsWholeScreen());
    EXPECT_FALSE(os.printerOpen);
    for (int k = 0; k < kSignalKinds; ++k) EXPECT_FALSE(os.isCaught(static_cast<SignalKind>(k))) << k;
}
