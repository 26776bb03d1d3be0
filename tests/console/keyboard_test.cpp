// Keyboard requests between statements: Ctrl-C, Ctrl-S, Ctrl-P, and keys
// that go back to the shell.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/console.h"
#include "console_checks.h"
#include "example_lines.h"

namespace {

// Redirected, the lines go out together at the end, so a Ctrl-C that
// comes in the middle of the run finds none of them written: it breaks at
// the next statement, and "*Break*" is all.
TEST(Keyboard, CtrlCBreaksAtTheNextStatement) {
    FakeOperatingSystem os;
    os.setArguments({});
    os.interruptAtToday = true;  // Ctrl-C while the date is being read
    EXPECT_EQ(runProgramOnFake(os), 128 + 2);
    EXPECT_EQ(os.written[kStandardOutput], "*Break*");
    EXPECT_EQ(os.writeCalls, 1);
    expectAllPutBack(os);

    // On a terminal each line is shown as it ends: the break follows the first.
    FakeOperatingSystem term;
    term.useTerminal(80, 25, 1, 1);
    term.inputIsTerminal = false;       // no prompt to wait at
    term.environment["TERM"] = "dumb";  // no cursor request: the first write is the first line
    term.setArguments({"03-05-2024"});
    term.signalAtWrite = 1;
    EXPECT_EQ(runProgramOnFake(term), 128 + 2);
    EXPECT_EQ(term.screen.row(1), kLine1);
    EXPECT_EQ(term.screen.row(2), "*Break*");
    expectAllPutBack(term);
}

// A Ctrl-C typed while start-up still runs (here as the NO87 value goes
// out) is not lost: it breaks at the first statement, before any line.
TEST(Keyboard, CtrlCDuringStartUpBreaksAtTheFirstStatement) {
    FakeOperatingSystem os;
    os.setArguments({"03-05-2024"});
    os.environment["NO87"] = "x";
    os.signalAtWrite = 1;
    EXPECT_EQ(runProgramOnFake(os), 128 + 2);
    EXPECT_EQ(os.written[kStandardOutput], "x\r\n*Break*");
    expectAllPutBack(os);
}

TEST(Keyboard, ABreakOnAConsoleWritesAtTheCursorThenPrompts) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 3, 5);
    os.screen.fillRow(3, "$>");
    os.typeInterrupt();
    os.typeKeys("q", 2000);
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 128 + 2);
    EXPECT_EQ(rows(os.screen, 3, 5), (std::vector<std::string>{"$>  *Break*", kPrompt, ""}));
    EXPECT_GE(os.clockMs, 2000);
    expectAllPutBack(os);
}

TEST(Keyboard, PauseWaitsForAKeyAndABreakOnlyEndsIt) {
    struct Case {
        bool breakEndsIt;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.typeKeys("\x13", 1);  // Ctrl-S, after the terminal's answer to the cursor request
        if (c.breakEndsIt) {
            os.typeInterrupt(700);
        } else {
            os.typeKeys("x", 700);
        }
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0);
        EXPECT_EQ(rows(os.screen, 1, 3), (std::vector<std::string>{kLine1, kLine2, kLine3}));
        EXPECT_GE(os.clockMs, 700);
    }
}

// In a pause a key of several bytes ends it whole, and so does Ctrl-S
// again; Ins goes on to the shell and leaves the pause waiting for the next
// key. The run ends with the key that ends the pause, before the next one.
TEST(Keyboard, EveryKeyButInsEndsThePauseWhole) {
    struct Case {
        const char* key;
        long long pausedUntil;
        const char* givenBack;
    };
    const Case cases[] = {
        {"\x1b[A", 300, ""},          // Up
        {"\x1b[15~", 300, ""},        // F5
        {"\xC3\xA9", 300, ""},        // é in UTF-8
        {"\x13", 300, ""},            // Ctrl-S a second time
        {"\x1b[2~", 700, "\x1b[2~"},  // Ins: the pause goes on until the x
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.typeKeys("\x13", 1);  // Ctrl-S, after the terminal's answer to the cursor request
        os.typeKeys(c.key, 300);
        os.typeKeys("x", 700);
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0) << c.key;
        EXPECT_EQ(rows(os.screen, 1, 3), (std::vector<std::string>{kLine1, kLine2, kLine3})) << c.key;
        EXPECT_GE(os.clockMs, c.pausedUntil) << c.key;
        EXPECT_LT(os.clockMs, c.pausedUntil + 400) << c.key << ": paused on past the key";
        EXPECT_EQ(os.givenBack, c.givenBack) << c.key;  // nothing of a key that ended the pause
    }
}

// A key that comes with Ctrl-S, read in the same look at the keys, ends
// the pause whole too; Ins there leaves it waiting.
TEST(Keyboard, AKeyReadWithCtrlSEndsThePauseWhole) {
    const struct {
        const char* keys;
        const char* givenBack;
    } cases[] = {
        {"\x13\xC3\xA9", ""},
        {"\x13\xF0\x9F\x98\x80", ""},
        {"\x13\x1b[15~", ""},
        {"\x13\x1b[2~x", "\x1b[2~"},
    };
    for (const auto& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.typeKeys(c.keys, 1);  // after the terminal's answer to the cursor request
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0) << c.keys;
        EXPECT_EQ(rows(os.screen, 1, 3), (std::vector<std::string>{kLine1, kLine2, kLine3})) << c.keys;
        EXPECT_EQ(os.givenBack, c.givenBack) << c.keys;
    }
}

TEST(Keyboard, KeysThatAreNoRequestGoBackToTheShell) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.typeKeys("ls", 0);      // typed ahead, before the terminal answers the cursor request
    os.typeKeys("\x1b[A", 0);  // an arrow key starts like the answer
    os.typeKeys("-l", 1);      // typed during the run
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    EXPECT_EQ(os.givenBack, "ls\x1b[A-l");
    EXPECT_FALSE(os.givenBackWithEcho);  // so the shell does not show them twice
    expectAllPutBack(os);

    // The prompt discards what is waiting, kept keys too.
    FakeOperatingSystem prompted;
    prompted.useTerminal(80, 25, 1, 1);
    prompted.typeKeys("ls", 0);
    prompted.typeKeys("q", 2000);
    prompted.setArguments({"HELLO"});
    EXPECT_EQ(runProgramOnFake(prompted), 5);
    EXPECT_EQ(prompted.givenBack, "");
}

// However many keys come ahead, and keys still waiting in the input at the
// end (typed since the last look): the shell reads them all in the order
// typed, behind the ones given back.
TEST(Keyboard, EveryKeyGoesBackInTheOrderTyped) {
    std::string paste;
    for (int i = 0; i < 100; ++i) paste += static_cast<char>('a' + i % 26);
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.typeKeys(paste, 0);
    startUp(os);
    printTextLine("x");
    statementHook();
    os.typeKeys("cd", os.clockMs);  // after the last look
    EXPECT_EQ(exitStatusOf(endProgram), 0);
    EXPECT_EQ(os.leftInInput() + os.givenBack, paste + "cd");
    expectAllPutBack(os);
}

// Where the system refuses to give keys back, no key is read that would
// be lost: the terminal is not asked behind keys typed ahead, no request is
// seen, and Ctrl-C still breaks, as it comes by its signal.
TEST(Keyboard, WhereKeysCannotGoBackNoneIsRead) {
    FakeOperatingSystem ahead;
    ahead.useTerminal(80, 25, 3, 1);
    ahead.giveBackRefused = true;
    ahead.typeKeys("ls\x10", 0);
    ahead.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(ahead), 0);
    EXPECT_EQ(ahead.positionQueries, 0) << "the answer would come behind the keys";
    EXPECT_EQ(ahead.leftInInput(), "ls\x10");
    EXPECT_FALSE(ahead.written.contains(FakeOperatingSystem::kPrinterFd));
    expectAllPutBack(ahead);

    FakeOperatingSystem during;
    during.useTerminal(80, 25, 3, 1);
    during.giveBackRefused = true;
    during.typeKeys("\x10-l", 1);
    startUp(during);
    EXPECT_EQ(during.positionQueries, 1) << "nothing waited when it asked";
    printTextLine("x");
    statementHook();
    printTextLine("y");
    statementHook();
    EXPECT_EQ(during.leftInInput(), "\x10-l");
    during.deliver(SignalKind::interrupt);
    EXPECT_EQ(exitStatusOf(statementHook), 128 + 2);
    EXPECT_FALSE(during.written.contains(FakeOperatingSystem::kPrinterFd));
    EXPECT_TRUE(during.screen.shows("*Break*"));
    EXPECT_EQ(during.givenBack, "");
}

TEST(Keyboard, CtrlPEchoesTheScreenToThePrinter) {
    FakeOperatingSystem os;
    os.useTerminal(40, 25, 1, 1);
    os.environment["FASTIKAL_PRINTER"] = "/tmp/printer";
    os.typeKeys("\x10", 1);  // after the terminal's answer to the cursor request
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    EXPECT_EQ(os.printerPath, "/tmp/printer");
    // The bytes and the line ends, not the screen's wrapping.
    EXPECT_EQ(os.written[FakeOperatingSystem::kPrinterFd],
              "Hodie: \r\na.d. III Non. Mar., a.u.c. MMDCCLXXVII\r\n"
              "Anglicus Lingua: \r\n3rd day before the Nones of Mar., From Rome's Founding 2777\r\n"
              "(Invicem, [Anglicus] Christianus: \r\nMarch 5th, Anno Domini 2024)\r\n");
    expectAllPutBack(os);

    FakeOperatingSystem standard;
    standard.useTerminal(80, 25, 1, 1);
    standard.typeKeys("\x10", 1);
    standard.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(standard), 0);
    EXPECT_EQ(standard.printerPath, FakeOperatingSystem::kStandardPrinterPath);  // the layer's standard printer
    EXPECT_FALSE(standard.printerMayCreate) << "a device is never created";
    EXPECT_TRUE(os.printerMayCreate) << "a file the user named may be";
    EXPECT_EQ(standard.written[FakeOperatingSystem::kPrinterFd], kThreeLines);
}

// The printer opens with the first byte that is echoed, never with the
// request alone: echo switched on and off again before any output, or
// asked for while the output is redirected (where nothing is echoed),
// opens nothing, so a missing printer fails nothing.
TEST(Keyboard, NoPrinterIsOpenedWhereNothingIsEchoed) {
    struct Case {
        const char* what;
        bool outputIsTerminal;
        const char* keys;
    };
    const Case cases[] = {
        {"on and off", true, "\x10\x10"},
        {"redirected", false, "\x10"},
        {"redirected, then a pause", false, "\x10\x13x"},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.outputIsTerminal = c.outputIsTerminal;
        os.openErrno = ENOENT;  // no printer
        os.typeKeys(c.keys, c.outputIsTerminal ? 1 : 0);
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0) << c.what;
        EXPECT_EQ(os.printerPath, "") << c.what;
        if (!c.outputIsTerminal) {
            EXPECT_EQ(os.written[kStandardOutput], kThreeLines) << c.what;
        }
        EXPECT_EQ(os.givenBack, "") << c.what;
        expectAllPutBack(os);
    }
}

TEST(Keyboard, APrinterThatFailsIsAnError) {
    struct Case {
        int openErrno, writeErrno;
        std::string message;
        int status;
    };
    const Case cases[] = {
        {ENOENT, 0, "Device I/O error", 57},
        {0, EIO, "Device fault", 25},
        {0, ENOSPC, "Disk full", 61},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(132, 25, 1, 1);  // the report fits on one row
        os.openErrno = c.openErrno;
        os.typeKeys("\x10", 1);
        os.setArguments({"03-05-2024"});
        // Writes: the cursor request, then the first line to the screen, then to the printer.
        if (c.writeErrno != 0) {
            os.failingWrite = 3;
            os.failingErrno = c.writeErrno;
        }
        EXPECT_EQ(runProgramOnFake(os), c.status);
        EXPECT_NE(maskAddress(os.written[kStandardOutput])
                      .find(c.message + " in line No line number in module FASTIKAL at address XXXX:XXXX"),
                  std::string::npos)
            << c.message;
        expectAllPutBack(os);
    }
}

// Typed ahead of the run, or while it waits for the terminal's answers,
// Ctrl-P and Ctrl-S are requests, taken at the first statement, on a
// terminal that is asked and on one that is not.
TEST(Keyboard, RequestsTypedAheadAreTakenAtTheFirstStatement) {
    for (const char* term : {"xterm", "dumb"}) {
        FakeOperatingSystem echo;
        echo.environment["TERM"] = term;
        echo.useTerminal(80, 25, 1, 1);
        echo.typeKeys("\x10", 0);
        echo.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(echo), 0) << term;
        EXPECT_EQ(echo.written[FakeOperatingSystem::kPrinterFd], kThreeLines) << term << ": every line echoed";
        EXPECT_EQ(echo.givenBack, "") << term;

        // Ctrl-S pauses until the next key, which may be typed ahead too.
        const struct {
            const char* ahead;
            bool pausedUntilTheLaterKey;
        } pauses[] = {{"\x13", true}, {"\x13y", false}};
        for (const auto& p : pauses) {
            FakeOperatingSystem pause;
            pause.environment["TERM"] = term;
            pause.useTerminal(80, 25, 1, 1);
            pause.typeKeys(p.ahead, 0);
            pause.typeKeys("x", 700);
            pause.setArguments({"03-05-2024"});
            EXPECT_EQ(runProgramOnFake(pause), 0) << term << p.ahead;
            EXPECT_EQ(pause.clockMs >= 700, p.pausedUntilTheLaterKey) << term << p.ahead << ": paused until the key";
            EXPECT_EQ(pause.givenBack, "") << term << ": the key that ended the pause was the run's";
        }
    }
}

// Ctrl-C that ends a write which waits (a printer that takes nothing) is
// a break, with the terminal put back.
TEST(Keyboard, CtrlCThatEndsAWaitingWriteIsABreak) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.typeKeys("\x10", 1);
    os.failingWrite = 3;  // the cursor request, the first line, then the printer's copy
    os.failingErrno = EINTR;
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 128 + 2);
    EXPECT_EQ(os.screen.row(1), kLine1);
    EXPECT_EQ(os.screen.row(2), "*Break*");
    expectAllPutBack(os);
}

}  // namespace
