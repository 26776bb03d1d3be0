#include "console/keyboard.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "console/console.h"
#include "console/console_state.h"
#include "console/printer.h"
#include "console/terminal_answers.h"
#include "os/os.h"
#include "runtime/compiler.h"
#include "runtime/run_time_error.h"
#include "runtime/utf8.h"
#include "runtime/vt_codes.h"

namespace {

// Keys are looked for at a statement at most this often: often enough for
// Ctrl-S and Ctrl-P to act at once, rarely enough that a run costs no more
// than its output.
constexpr int kKeyPollIntervalMs = 10;
constexpr std::uint8_t kCtrlP = 0x10;
constexpr std::uint8_t kCtrlS = 0x13;
// A terminal's input queue holds this many bytes at most: keys typed
// ahead (a paste, the next command) are kept up to it, and as many again
// that wait in the queue at the end, so that all go back in order.
constexpr int kQueueBytes = 4096;
constexpr int kLongestKey = 16;

struct KeyboardState {
    bool console = false;
    std::atomic<bool> readingKeys{false};  // descriptor 0 reads single keys
    bool keysGoBack = false;               // the system lets keys be given back
    std::atomic<bool> noMoreKeys{false};   // its input ended, or it is no longer ours
    long long lookedAt = -1;               // when collectRequests last read keys
    bool paused = false;
    bool breakPending = false;
    bool echo = false;

    // Read at the end, at signal time too: the count is stored last.
    std::atomic<int> keptCount{0};
    std::atomic<int> keptFd{-1};

    int aheadCount = 0;
};

KeyboardState state;
// The keys themselves, apart: zeroed storage that costs a run nothing
// until a key comes. Kept keys, and keys typed before the run read them
// (while it waited for the terminal's answers), taken as requests at the
// next statement.
std::uint8_t keptKeys[2 * kQueueBytes];
std::uint8_t aheadKeys[kQueueBytes];
std::atomic<bool> interruptPending{false};
std::atomic<bool> continuedPending{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

bool restOfKey(std::uint8_t& b) { return terminal_answers::readKey(kStandardInput, kRestOfKeyMs, b) == KeyRead::key; }

// The bytes of the last key that readRestOfKey read whole.
struct WholeKey {
    std::uint8_t bytes[kLongestKey + 3] = {};
    int count = 0;
    bool read(std::uint8_t& b) {
        if (!restOfKey(b)) return false;
        bytes[count++] = b;
        return true;
    }
};
WholeKey lastKey;

// Reads the rest of a key of several bytes whose first was just read, so
// that none of it reaches the shell: an escape sequence (ESC [ ... final,
// ESC O x, or Alt with a key) or a character in UTF-8. Returns whether the
// key was Ins.
bool readRestOfKey(std::uint8_t first) {
    lastKey.bytes[0] = first;
    lastKey.count = 1;
    std::uint8_t b = 0;
    if (first == kEscape) {
        if (!lastKey.read(b) || b != '[') {
            if (b == 'O') lastKey.read(b);
            return false;
        }
        for (int n = 0; n < kLongestKey && lastKey.read(b); ++n) {
            if (isFinalByte(b)) break;
        }
        constexpr std::uint8_t kInsert[] = {kEscape, '[', '2', '~'};
        return lastKey.count == 4 && std::equal(lastKey.bytes, lastKey.bytes + 4, kInsert);
    }
    const int left = utf8Length(first) - 1;
    for (int n = 0; n < left && lastKey.read(b); ++n) {
    }
    return false;
}

// The key that ends a pause is taken whole, its bytes after the first too,
// so that none of it reaches the shell; Ins does not end a pause, as the
// keys that only shift or lock do not: it goes on to the shell like any key
// that is no request.
void endPause(std::uint8_t first) {
    if (!readRestOfKey(first)) {
        state.paused = false;
        return;
    }
    keyboard::keep(kStandardInput, lastKey.bytes, lastKey.count);
}

// `read`: the key was just read from the keyboard, which holds the rest of
// it; keys typed before the run read them come whole in `ahead`.
void handleKey(std::uint8_t key, bool read) {
    if (key == kCtrlS) {
        state.paused = !state.paused;
    } else if (key == kCtrlP) {
        state.echo = !state.echo;  // the printer opens with the first byte it echoes
    } else if (state.paused) {
        if (read) {
            endPause(key);
        } else {
            state.paused = false;  // any other key ends the pause
        }
    } else {
        keyboard::keep(kStandardInput, &key, 1);  // not ours: it goes on to the shell
    }
}

void collectInterrupt() {
    if (!interruptPending.exchange(false)) return;
    if (state.paused) {
        state.paused = false;  // while paused, a break only ends the pause
    } else {
        state.breakPending = true;
    }
}

bool keysReadable() { return state.readingKeys.load() && !state.noMoreKeys.load(); }

// Out of line: nearly every statement finds none.
FASTIKAL_OUT_OF_LINE void handleKeysTypedAhead() {
    const int ahead = std::exchange(state.aheadCount, 0);
    for (int i = 0; i < ahead; ++i) handleKey(aheadKeys[i], false);
}

}  // namespace

namespace keyboard {

void useConsole(bool console) {
    state.console = console;
    if (console) console_internal::requestsMayWait.store(true);
}

void reset() {
    state.console = false;
    state.readingKeys.store(false);
    state.keysGoBack = false;
    state.noMoreKeys.store(false);
    state.lookedAt = -1;
    state.paused = state.breakPending = state.echo = false;
    state.keptCount.store(0);
    state.keptFd.store(-1);
    state.aheadCount = 0;
    interruptPending.store(false);
    console_internal::requestsMayWait.store(false);
    continuedPending.store(false);
}

bool startReadingKeys() {
    if (state.readingKeys.load() || !state.console) return true;
    state.keysGoBack = operatingSystem().canGiveBackKeys(kStandardInput);
    operatingSystem().holdSignals();
    state.readingKeys.store(operatingSystem().takeKeyboard(kStandardInput) == 0);
    operatingSystem().releaseSignals();
    return state.readingKeys.load();
}

bool keysGoBack() { return state.keysGoBack; }

void resumeReadingAfterStop() {
    if (!state.readingKeys.load() || state.noMoreKeys.load()) return;
    if (!operatingSystem().inForeground(kStandardInput) || operatingSystem().takeKeyboard(kStandardInput) != 0)
        state.noMoreKeys.store(true);
}

void keep(int fd, const std::uint8_t* keys, int count) {
    int n = state.keptCount.load();
    for (int i = 0; i < count && n < kQueueBytes; ++i) keptKeys[n++] = keys[i];
    state.keptFd.store(fd);
    state.keptCount.store(n);
}

void interrupt() {
    interruptPending.store(true);
    console_internal::requestsMayWait.store(true);
}

void typed(int fd, const std::uint8_t* keys, int count) {
    if (fd != kStandardInput) {
        keep(fd, keys, count);  // not the keyboard: they are the shell's
        return;
    }
    for (int i = 0; i < count && state.aheadCount < kQueueBytes; ++i) aheadKeys[state.aheadCount++] = keys[i];
}

Request collectRequests() {
    collectInterrupt();
    // Keys come ahead only from a keyboard that was taken to read answers.
    // A key is read only when it can go back to the shell if it is no
    // request (Ctrl-C comes as a signal all the same), and while there is
    // room to keep it.
    if (keysReadable()) {
        if (state.aheadCount > 0) handleKeysTypedAhead();
        const long long now = operatingSystem().milliseconds();
        if (state.keysGoBack && state.keptCount.load() < kQueueBytes &&
            (state.lookedAt < 0 || now - state.lookedAt >= kKeyPollIntervalMs)) {
            state.lookedAt = now;
            for (;;) {
                std::uint8_t key = 0;
                const KeyRead r = terminal_answers::readKey(kStandardInput, 0, key);
                if (r == KeyRead::none) break;
                if (r == KeyRead::endOfInput) {
                    state.noMoreKeys.store(true);
                    break;
                }
                handleKey(key, true);
            }
        }
    }
    if (state.breakPending) return Request::breakRun;
    return state.paused ? Request::pause : Request::none;
}

bool waitWhilePaused() {
    printer().flushOrRaise();
    while (state.paused && !state.breakPending) {
        std::uint8_t key = 0;
        const KeyRead r = keysReadable() ? terminal_answers::readKey(kStandardInput, -1, key) : KeyRead::endOfInput;
        if (r == KeyRead::key) {
            handleKey(key, true);
        } else if (r == KeyRead::endOfInput) {
            state.noMoreKeys.store(true);
            state.paused = false;  // no key can end it any more
        }
        collectInterrupt();
    }
    return state.breakPending;
}

bool echoing() { return state.echo; }

void discardWaiting() {
    terminal_answers::discardKeys();
    if (keysReadable()) operatingSystem().discardInput(kStandardInput);
    state.keptCount.store(0);
    interruptPending.store(false);
}

Wait waitForKey() {
    for (;;) {
        std::uint8_t key = 0;
        const KeyRead r = keysReadable() ? terminal_answers::readKey(kStandardInput, -1, key) : KeyRead::endOfInput;
        if (r == KeyRead::key) readRestOfKey(key);
        if (r != KeyRead::none || interruptPending.exchange(false)) return Wait::key;
        if (continuedPending.exchange(false)) return Wait::continued;
    }
}

void continued() { continuedPending.store(true); }

void giveBackKeys() {
    int count = state.keptCount.exchange(0);
    if (count == 0) return;
    // Keys given back go in behind those still waiting in the queue: the
    // waiting ones are taken first and go back after the kept ones, so the
    // shell reads every key in the order typed.
    const int fd = state.keptFd.load();
    std::uint8_t key = 0;
    while (count < 2 * kQueueBytes && operatingSystem().readKey(fd, 0, key) == KeyRead::key) keptKeys[count++] = key;
    operatingSystem().giveBackKeys(fd, keptKeys, static_cast<std::size_t>(count));
}

}  // namespace keyboard

using namespace console_internal;

// The slow path of statementHook, taken only when a request may wait.
FASTIKAL_OUT_OF_LINE void actOnRequests() {
    RUNTIME_SERVICE_ENTRY;
    if (!console.monitorInstalled) {
        console.monitorInstalled = true;
        keyboard::startReadingKeys();
    }
    const keyboard::Request request = keyboard::collectRequests();
    if (request == keyboard::Request::none) return;
    if (request == keyboard::Request::pause) {
        raiseIfOutputFailed();  // what came before the pause is shown during it
        if (!keyboard::waitWhilePaused()) return;
    }
    breakProgram();
}
