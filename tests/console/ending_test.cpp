// The ways out: the report, the prompt, the signals and the put-back.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/terminal_answers.h"
#include "console_checks.h"
#include "example_lines.h"
#include "runtime/errors.h"
#include "runtime/run_time_error.h"

namespace {

// Every message, and the form of the location around the boundaries.
TEST(Report, LayoutAndMessageForEachNumber) {
    // The address digits depend on the build, so maskAddress replaces them before the comparison.
    // The next test checks real digits, at a place it chooses itself.
    const std::string location = " in line No line number in module FASTIKAL at address XXXX:XXXX";
    struct Case {
        std::uint16_t number;
        std::string message;
        // Appended to the message with nothing between them, so a separating space has to be part
        // of this text. The entries for 0x9400 and 0x97FF expect none, and those from 0x9800 on
        // expect no location at all.
        std::string where;
        int status;
    };
    // The entries sit on both sides of each limit: 0x93FF is the last number with the line form,
    // 0x9400 to 0x97FF name only the module, and 0x9800 starts the messages that stand alone. From
    // 0x9000 up the status is 255 whatever the number; below that it is the number less 0x1000, so
    // 0x1000 + 77 ends with 77.
    std::vector<Case> cases = {
        {0x1000 + 1, "Unprintable error", location, 1},
        {0x1000 + 8, "Unprintable error", location, 8},
        {0x1000 + 77, "Unprintable error", location, 77},
        {0x9000, "String space corrupt", location, 255},
        {0x9007, "Out of stack space", location, 255},
        {0x93FF, "Unprintable error", location, 255},
        {0x9400, "Unprintable error", "module FASTIKAL at address XXXX:XXXX", 255},
        {0x97FF, "Unprintable error", "module FASTIKAL at address XXXX:XXXX", 255},
        {0x9800, "Requires DOS 2.10 or later", "", 255},
        {0x9801, "Error during run-time initialization", "", 255},
        {0x9802, "Out of memory", "", 255},
    };
    // For these the number is also the exit status, so the table gives it once. 255 is the largest
    // that fits in a status of one byte.
    const std::pair<int, const char*> numbered[] = {
        {2, "Syntax error"},
        {3, "RETURN without GOSUB"},
        {4, "Out of DATA"},
        {5, "Illegal function call"},
        {6, "Overflow"},
        {7, "Out of memory"},
        {9, "Subscript out of range"},
        {10, "Duplicate definition"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {14, "Out of string space"},
        {16, "String formula too complex"},
        {19, "No RESUME"},
        {20, "RESUME without error"},
        {24, "Device timeout"},
        {25, "Device fault"},
        {27, "Out of paper"},
        {39, "CASE ELSE expected"},
        {40, "Variable required"},
        {50, "FIELD overflow"},
        {51, "Internal error"},
        {52, "Bad file name or number"},
        {53, "File not found"},
        {54, "Bad file mode"},
        {55, "File already open"},
        {56, "FIELD statement active"},
        {57, "Device I/O error"},
        {58, "File already exists"},
        {59, "Bad record length"},
        {61, "Disk full"},
        {62, "Input past end of file"},
        {63, "Bad record number"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {68, "Device unavailable"},
        {69, "Communication-buffer overflow"},
        {70, "Permission denied"},
        {71, "Disk not ready"},
        {72, "Disk-media error"},
        {73, "Advanced feature unavailable"},
        {74, "Rename across disks"},
        {75, "Path/File access error"},
        {76, "Path not found"},
        {255, "Unprintable error"},
    };
    // Entry 11, for example, becomes 0x100B with "Division by zero", the line form of the location
    // and status 11.
    for (const auto& [n, text] : numbered) cases.push_back({static_cast<std::uint16_t>(0x1000 + n), text, location, n});
    for (const Case& c : cases) {
        // A new run for each number: standard output is compared as a whole, so a report left from
        // an earlier case would break the match.
        RunTimeOnFake run;
        EXPECT_EQ(exitStatusOf([&] { raiseRunTimeError(c.number); }), c.status) << std::hex << c.number;
        EXPECT_EQ(maskAddress(run.os.written[kStandardOutput]), "\r\n" + c.message + c.where + "\r\n")
            << std::hex << c.number;
    }
    RunTimeOnFake run;  // a number alone is the numbered error
    EXPECT_EQ(exitStatusOf([] { raiseRunTimeError(11); }), 11);
    EXPECT_EQ(maskAddress(run.os.written[kStandardOutput]), "\r\nDivision by zero" + location + "\r\n");
}

TEST(Report, AddressIsTheFailingPlaceInTheImageAsTwoHalves) {
    RunTimeOnFake run;
    EXPECT_EQ(exitStatusOf([] {
                  ServiceEntry entry(imageStart() + 0x2ABCD);
                  raiseRunTimeError(error_numbers::kOverflow);
              }),
              6);
    EXPECT_EQ(run.os.written[kStandardOutput],
              "\r\nOverflow in line No line number in module FASTIKAL at address 0002:ABCD\r\n");
}

TEST(Report, ATrapReportsItsOwnAddress) {
    struct Case {
        ArithmeticFault fault;
        // Whether a service entry is open when the trap comes. It changes what an integer overflow
        // is reported as: error 6 outside a service, error 5 inside one.
        bool inService;
        std::string message;
        int status;
    };
    const Case cases[] = {
        {ArithmeticFault::integerDivide, false, "Division by zero", 11},
        {ArithmeticFault::integerOverflow, false, "Overflow", 6},
        {ArithmeticFault::integerOverflow, true, "Illegal function call", 5},
        {ArithmeticFault::floatDivide, false, "Division by zero", 11},
        {ArithmeticFault::floatOverflow, false, "Overflow", 6},
        {ArithmeticFault::floatInvalid, false, "Overflow", 6},
    };
    for (const Case& c : cases) {
        RunTimeOnFake run;
        EXPECT_EQ(exitStatusOf([&] {
                      // Optional, so that the entry is opened only for the cases that need it and
                      // yet lives until the signal is delivered, which a local inside the if would
                      // not.
                      std::optional<ServiceEntry> entry;
                      if (c.inService) entry.emplace(imageStart() + 0x1000);
                      // The trap's own offset, 0x30042, must appear as 0003:0042. Had the open
                      // entry's place been used instead, the report would show 0000:1000.
                      run.os.deliver(SignalKind::arithmetic, c.fault, imageStart() + 0x30042);
                  }),
                  c.status);
        EXPECT_EQ(run.os.written[kStandardOutput],
                  "\r\n" + c.message + " in line No line number in module FASTIKAL at address 0003:0042\r\n");
    }
}

TEST(Report, RedirectedOutputHoldsTheLinesThenTheReportAndNoPrompt) {
    FakeOperatingSystem os;
    os.inputIsTerminal = true;  // only standard output redirected
    os.typeKeys("k", 1000);
    os.setArguments({"HELLO"});
    EXPECT_EQ(runProgramOnFake(os), 5);
    // The whole output is compared, so a prompt after the report would fail here as extra text.
    EXPECT_EQ(maskAddress(os.written[kStandardOutput]), kSplitFailure);
    expectAllPutBack(os);
}

TEST(Ending, PromptsOnlyAfterAnErrorOnAConsole) {
    struct Case {
        bool input, output;
        const char* argument;
        int status;
        bool prompts;
    };
    // The first case is the only one that meets all three conditions: an error, input from a
    // terminal and output to one. Each of the others drops at least one of them.
    const Case cases[] = {
        {true, true, "HELLO", 5, true},
        {true, true, "03-05-2024", 0, false},
        {false, true, "HELLO", 5, false},
        {true, false, "HELLO", 5, false},
        {false, false, "HELLO", 5, false},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        // Set after useTerminal, so that these two values stand whatever it chose.
        os.inputIsTerminal = c.input;
        os.outputIsTerminal = c.output;
        os.typeKeys("a", 60);    // typed during the pause after the prompt: discarded
        os.typeKeys("b", 5000);  // the key that ends the wait
        os.setArguments({c.argument});
        EXPECT_EQ(runProgramOnFake(os), c.status) << c.argument << c.input << c.output;
        const bool prompted = os.written[kStandardOutput].find(kPrompt) != std::string::npos;
        EXPECT_EQ(prompted, c.prompts) << c.argument << c.input << c.output;
        // The clock gets to 5000 only if the run waited for the b. A prompt ended by the a would
        // stop the clock well short of that, and a run without a prompt does not wait at all.
        EXPECT_EQ(os.clockMs >= 5000, c.prompts) << "waited for the key";
        expectAllPutBack(os);
    }
}

// A key of several bytes that answers the prompt is taken whole: none of
// its bytes is left for the shell to read as keys of their own, also where
// keys cannot go back and the input is read a byte at a time.
TEST(Ending, AKeyOfSeveralBytesEndsThePromptWhole) {
    for (const bool refused : {false, true}) {
        for (const char* key : {"\x1b[A", "\x1b[15~", "\xC3\xA9", "\xF0\x9F\x98\x80"}) {
            FakeOperatingSystem os;
            os.useTerminal(80, 25, 1, 1);
            os.giveBackRefused = refused;
            os.typeKeys(key, 5000);
            os.setArguments({"HELLO"});
            EXPECT_EQ(runProgramOnFake(os), 5) << key << refused;
            EXPECT_GE(os.clockMs, 5000) << key << refused << ": waited for the key";
            EXPECT_EQ(os.leftInInput(), "") << key << refused;
            EXPECT_EQ(os.givenBack, "") << key << refused;
            expectAllPutBack(os);
        }
    }
}

TEST(Ending, ThePromptFollowsTheReportOnTheScreenAndTheEndOfInputEndsIt) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.setArguments({"HELLO"});
    // No key is ever typed here, so only the end of the input, at 3000, can end the wait.
    os.hangUp(3000);
    EXPECT_EQ(runProgramOnFake(os), 5);
    // The report begins with a line end, which leaves the row the cursor was on empty.
    EXPECT_EQ(os.screen.row(1), "");
    // Joining the two rows undoes the wrap at column 80, so the text can be compared in one piece.
    EXPECT_EQ(maskAddress(os.screen.row(2) + os.screen.row(3)), kSplitReport);
    EXPECT_EQ(os.screen.row(2).size(), 80u);  // the report is wrapped like any text
    EXPECT_EQ(os.screen.row(4), "");
    EXPECT_EQ(os.screen.row(5), kPrompt);
    EXPECT_EQ(os.screen.cursor().row, 6);
    expectAllPutBack(os);
}

TEST(Signals, EndingSignalsPutEverythingBack) {
    for (SignalKind kind : {SignalKind::terminate, SignalKind::hangUp, SignalKind::otherEnding}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        startUp(os);
        printTextLine("x");
        statementHook();
        // Shows that start-up did change the terminal; otherwise the check for the put-back below
        // would pass without proving anything.
        EXPECT_NE(os.terminalMode, FakeTerminalMode{});
        try {
            // Ending the process is played by a FakeExit exception. If the call returns, the
            // signal was survived, and the next line records that as a failure.
            os.deliver(kind);
            ADD_FAILURE() << "the signal did not end the run";
        } catch (const FakeExit& e) {
            EXPECT_EQ(e.signal, signalNumberOf(kind));
        }
        expectAllPutBack(os);
    }
}

// The door out, called as each way out calls it, with the terminal, the
// keyboard, the scrolling area and the printer taken over: it ends as asked,
// and only after everything is back.
TEST(Ending, TheDoorOutEndsAsAskedOnlyAfterEverythingIsBack) {
    struct Case {
        ProcessEnd end;
        int signal;  // the fake layer's number of the signal, 0 for a status
    };
    const Case cases[] = {
        {ProcessEnd::withStatus(0), 0},
        {ProcessEnd::withStatus(57), 0},
        {ProcessEnd::bySignal(SignalKind::interrupt), signalNumberOf(SignalKind::interrupt)},
        {ProcessEnd::bySignal(SignalKind::hangUp), signalNumberOf(SignalKind::hangUp)},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.environment["FASTIKAL_PRINTER"] = "/tmp/p";
        os.typeKeys("\x10k", 1);  // the printer on, and a key for the shell
        startUp(os);
        statementHook();
        printTextLine("x");  // echoed: the printer opens
        ASSERT_TRUE(os.printerOpen);
        ASSERT_NE(os.terminalMode, FakeTerminalMode{});
        bool ended = false;
        try {
            leaveProgram(c.end);
        } catch (const FakeExit& e) {
            ended = true;
            EXPECT_EQ(e.status, c.signal != 0 ? 128 + c.signal : c.end.status);
            EXPECT_EQ(e.signal, c.signal);
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(os.givenBack, "k");
        expectAllPutBack(os);
    }
}

TEST(Signals, CtrlZGivesTheTerminalBackUntilContinued) {
    FakeOperatingSystem os;
    os.useTerminal(20, 5, 5, 1);
    os.screen.fillRow(5, "STATUS");
    startUp(os);
    printTextLine("AB");
    statementHook();
    // Covers the stop and the continuing: when it returns, the run is going again, and the
    // WhileStopped members hold what was seen in between.
    os.deliver(SignalKind::stop);
    EXPECT_EQ(os.stops, 1);
    EXPECT_EQ(os.modeWhileStopped, FakeTerminalMode{});
    EXPECT_TRUE(os.wholeScreenWhileStopped);
    EXPECT_NE(os.terminalMode, FakeTerminalMode{}) << "the keyboard is ours again";
    os.screen.placeCursor({2, 3});  // where the shell left the cursor
    printTextLine("CD");
    printTextLine("EF");
    // The run goes on from the cursor as the shell left it, not from where AB ended: CD starts at
    // row 2, column 3, hence the two blanks, and EF follows at the start of row 3. STATUS on the
    // bottom row is neither scrolled nor overwritten.
    EXPECT_EQ(rows(os.screen, 1, 5), (std::vector<std::string>{"", "  CD", "EF", "", "STATUS"}));
    EXPECT_EQ(exitStatusOf(endProgram), 0);
    expectAllPutBack(os);
}

// Stopped, the run lets go of its claim on the terminal, so that another
// run may own it meanwhile; continued, it takes the claim back.
TEST(Signals, CtrlZLetsGoOfTheClaimUntilContinued) {
    FakeOperatingSystem os;
    os.useTerminal(20, 5, 5, 1);
    startUp(os);
    printTextLine("AB");
    statementHook();
    // The claim has to be held before the stop, or finding it free during the stop would say
    // nothing.
    EXPECT_TRUE(os.claimHeld);
    os.deliver(SignalKind::stop);
    EXPECT_EQ(os.stops, 1);
    EXPECT_FALSE(os.claimHeldWhileStopped);
    EXPECT_TRUE(os.claimHeld);
    EXPECT_EQ(os.claimWaitMs, kAnswerBoundMs) << "taken back, waiting as at start-up";
    EXPECT_EQ(exitStatusOf(endProgram), 0);
    expectAllPutBack(os);
}

// Ctrl-Z while the cursor answer comes in: the stop takes the rest of the
// answers, and nothing of them is left as a key for the shell. The first
// look at the keys, while the run goes on, finds the answers on their way;
// where keys cannot go back, the answers are read a byte at a time at the
// first output, and the stop comes with their first byte read, an Esc that
// the reader holds.
TEST(Signals, CtrlZInTheMiddleOfAnAnswerLeavesNoneOfIt) {
    struct Case {
        bool giveBackRefused;
        int stopAtKeyRead;
    };
    for (const Case c : {Case{false, 1}, Case{true, 2}}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 3, 1);
        os.giveBackRefused = c.giveBackRefused;
        os.stopAtKeyRead = c.stopAtKeyRead;
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0) << c.stopAtKeyRead;
        EXPECT_EQ(os.stops, 1) << c.stopAtKeyRead;
        EXPECT_EQ(os.givenBack, "") << c.stopAtKeyRead;
        EXPECT_EQ(os.leftInInput(), "") << c.stopAtKeyRead;
        EXPECT_EQ(os.positionQueries, 2) << c.stopAtKeyRead << ": asked again after the stop";
        EXPECT_EQ(rows(os.screen, 3, 5), (std::vector<std::string>{kLine1, kLine2, kLine3})) << c.stopAtKeyRead;
        expectAllPutBack(os);
    }
}

// Where no stop can happen (the program leads its session), Ctrl-Z is no
// request: the terminal stays as the run set it, so the next key still
// ends the prompt.
TEST(Signals, CtrlZWithNobodyToStopForChangesNothing) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.orphaned = true;
    os.typeKeys("q", 5000);
    startUp(os);
    printTextLine("x");
    statementHook();
    const FakeTerminalMode ours = os.terminalMode;
    os.deliver(SignalKind::stop);
    EXPECT_EQ(os.stops, 0);
    EXPECT_EQ(os.terminalMode, ours);
    EXPECT_TRUE(os.claimHeld);
    EXPECT_EQ(exitStatusOf([] { raiseRunTimeError(error_numbers::kIllegalFunctionCall); }), 5);
    EXPECT_NE(os.written[kStandardOutput].find(kPrompt), std::string::npos);
    EXPECT_GE(os.clockMs, 5000) << "the key ended the prompt";
    EXPECT_EQ(os.leftInInput(), "");
    expectAllPutBack(os);
}

// Continued in the background (`bg`), or after another run took the
// terminal while this one was stopped and keeps it: the run leaves the
// terminal alone from then on.
TEST(Signals, ContinuedWithoutTheTerminalItReadsNoKeysAndAsksNothing) {
    for (const bool inTheBackground : {true, false}) {
        FakeOperatingSystem os;
        os.useTerminal(20, 5, 5, 1);
        os.continuedInBackground = inTheBackground;
        os.takenWhileStopped = !inTheBackground;
        os.typeKeys("q", 5000);  // a prompt on a terminal of ours would wait for this
        startUp(os);
        printTextLine("AB");
        statementHook();
        os.deliver(SignalKind::stop);
        const int changesBefore = os.modeChanges;
        printTextLine("CD");
        EXPECT_EQ(exitStatusOf([] { raiseRunTimeError(error_numbers::kIllegalFunctionCall); }), 5);
        EXPECT_EQ(os.modeChanges, changesBefore) << inTheBackground << ": the terminal is not ours to change";
        EXPECT_EQ(os.positionQueries, 1) << inTheBackground << ": asked once, before the stop";
        EXPECT_LT(os.clockMs, 5000) << inTheBackground << ": no key is waited for";
        EXPECT_EQ(os.written[kStandardOutput].find(kPrompt), std::string::npos) << inTheBackground;
        EXPECT_EQ(os.terminalMode, FakeTerminalMode{}) << inTheBackground;
    }
}

TEST(Signals, OneThatArrivesWhileTheTerminalIsPutBackWaitsUntilAllIsBack) {
    for (SignalKind kind : {SignalKind::terminate, SignalKind::hangUp, SignalKind::interrupt, SignalKind::stop}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.typeKeys("ls", 1);  // given back before the modes
        os.signalAtRestore = kind;
        os.setArguments({"03-05-2024"});
        const int status = runProgramOnFake(os);
        EXPECT_EQ(status, 128 + signalNumberOf(kind)) << "it takes effect once everything is back";
        EXPECT_EQ(os.signalsThatWaited, 1);
        EXPECT_EQ(os.givenBack, "ls");
        // Matters most for the stop: continuing from one normally takes the terminal back, which
        // at this point would leave the shell with the run's mode.
        EXPECT_EQ(os.modeChangesAfterRestore, 0) << "nothing takes the keyboard again";
        expectAllPutBack(os);
    }
}

// With no terminal at either end nothing is held back at the end, yet a
// signal that comes during the put-back still ends the run by itself: the
// handlers are put back before anything else.
TEST(Signals, OneThatArrivesWhileARedirectedRunEndsEndsItAtOnce) {
    for (SignalKind kind : {SignalKind::interrupt, SignalKind::fileSizeLimit}) {
        FakeOperatingSystem os;
        os.signalAtRestore = kind;
        os.setArguments({"03-05-2024"});
        const int status = runProgramOnFake(os);
        EXPECT_EQ(status, 128 + signalNumberOf(kind)) << "not taken as a break, nor lost";
        EXPECT_EQ(os.signalsThatWaited, 0);
        EXPECT_NE(os.written[1].find("a.u.c. MMDCCLXXVII"), std::string::npos) << os.written[1];
        expectAllPutBack(os);
    }
}

TEST(Signals, AnArithmeticSignalSentByAnotherProcessEndsTheRunWithoutAReport) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    startUp(os);
    printTextLine("x");
    statementHook();
    // The program did not cause this fault, so it gets no error number: the status is built from
    // the signal, where a trap of its own would give 6 or 11.
    EXPECT_EQ(exitStatusOf([&] { os.deliver(SignalKind::arithmetic, ArithmeticFault::sent); }), 128 + SIGFPE);
    EXPECT_EQ(os.screen.row(1), "x");
    EXPECT_EQ(os.screen.row(2), "") << "no report";
    expectAllPutBack(os);
}

TEST(Signals, ASignalIgnoredAtStartStaysIgnored) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    // Has to be set before startUp, which decides there which signals to catch. A program started
    // with nohup relies on this to outlive its terminal.
    os.ignoredAtStart = {SignalKind::hangUp, SignalKind::interrupt};
    startUp(os);
    EXPECT_FALSE(os.isCaught(SignalKind::hangUp));
    EXPECT_FALSE(os.isCaught(SignalKind::interrupt));
    EXPECT_TRUE(os.isCaught(SignalKind::terminate));
    printTextLine("x");
    // Returns without effect. Were the hang-up caught, it would end the run here and the normal
    // end below would not be reached.
    os.deliver(SignalKind::hangUp);
    EXPECT_EQ(exitStatusOf(endProgram), 0);
}

TEST(Ending, AStepOfThePutBackThatFailsDoesNotStopTheOthers) {
    struct Case {
        bool freeingFails, giveBackRefused, restoreRefused;
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true}}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.environment["FASTIKAL_PRINTER"] = "/tmp/p";
        // The escape stops before the k because k is no hex digit; a letter from a to f there
        // would become part of the number.
        os.typeKeys("\x10k", 1);  // the printer on, and a key for the shell
        // This sequence resets the scrolling region, so refusing the write that holds it makes
        // just that step fail.
        if (c.freeingFails) os.failWritesHolding = "\x1b[r";
        os.giveBackRefused = c.giveBackRefused;
        os.restoreRefused = c.restoreRefused;
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0);
        // expectAllPutBack demands that every step worked, so the parts are checked one by one:
        // the step made to fail stays undone, and the others must still be done.
        EXPECT_EQ(os.screen.regionIsWholeScreen(), !c.freeingFails);
        EXPECT_EQ(os.givenBack, c.giveBackRefused ? "" : "k");
        EXPECT_EQ(os.terminalMode == FakeTerminalMode{}, !c.restoreRefused);
        EXPECT_FALSE(os.printerOpen);
        for (int k = 0; k < kSignalKinds; ++k) EXPECT_FALSE(os.isCaught(static_cast<SignalKind>(k))) << k;
    }
}

// The prompt waits only on the terminal that shows it, and only when the
// run owns that terminal; otherwise the report is all, with the status.
TEST(Ending, ThePromptWaitsOnlyOnOneTerminalThatTheRunOwns) {
    struct Case {
        bool oneTerminal, heldByAnotherRun;
        bool prompts;
        const char* why;
    };
    const Case cases[] = {
        {true, false, true, "both ends one terminal, ours"},
        {false, false, false, "output on another terminal: nobody there to press a key"},
        {true, true, false, "another run holds the terminal"},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.oneTerminal = c.oneTerminal;
        os.heldByAnotherRun = c.heldByAnotherRun;
        os.typeKeys("q", 5000);
        os.setArguments({"HELLO"});
        EXPECT_EQ(runProgramOnFake(os), 5) << c.why;
        EXPECT_EQ(os.written[kStandardOutput].find(kPrompt) != std::string::npos, c.prompts) << c.why;
        EXPECT_EQ(os.clockMs >= 5000, c.prompts) << c.why << ": waited for the key";
        expectAllPutBack(os);
    }
}

// After a trap the prompt takes Ctrl-C as a key, as after any error.
TEST(Ending, CtrlCEndsThePromptAfterATrap) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.typeInterrupt(2000);
    // A fallback: if Ctrl-C did not end the prompt, this key would, and the clock check below
    // would then fail instead of the test waiting on.
    os.typeKeys("q", 9000);
    startUp(os);
    statementHook();
    // The status stays that of the error, 11, and not the 128 + 2 of a break: at the prompt Ctrl-C
    // only ends the wait.
    EXPECT_EQ(exitStatusOf([&] { os.deliver(SignalKind::arithmetic, ArithmeticFault::integerDivide); }), 11);
    EXPECT_NE(os.written[kStandardOutput].find(kPrompt), std::string::npos);
    EXPECT_LT(os.clockMs, 9000) << "Ctrl-C did not end the prompt";
    expectAllPutBack(os);
}

}  // namespace
