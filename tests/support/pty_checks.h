// What the tests on the played terminal share: the key that answers the
// prompt, and the checks that the run left the terminal as the shell had it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_session.h"

inline constexpr char kPromptKey = 'x';

inline std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

inline void expectNothingLeft(const PtySession& session, const Aftermath& after) {
    const std::vector<std::string> faults = faultsLeft(session, after, kPromptKey);
    EXPECT_TRUE(faults.empty()) << joined(faults) << "what arrived: " << visible(session.screen().transcript());
}

// Plays the terminal until the prompt shows.
inline ::testing::AssertionResult reachedThePrompt(PtySession& session) {
    if (!session.waitFor([&] { return session.ended() || session.screen().shows(kPromptText); })) {
        return ::testing::AssertionFailure() << "no prompt; what arrived: " << visible(session.screen().transcript());
    }
    if (session.ended()) return ::testing::AssertionFailure() << "ended with " << session.finish().ending.describe();
    return ::testing::AssertionSuccess();
}
