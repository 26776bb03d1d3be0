#include "console/terminal_answers.h"

#include <atomic>

namespace {

constexpr std::uint8_t kEscape = 0x1B;
constexpr int kHeldBytes = 24;
// An Esc with nothing after it for this long is a key of its own, unless an
// answer that it may start is still owed.
constexpr int kLoneEscapeMs = 50;

struct Answers {
    // What settle (at signal time too) needs.
    std::atomic<bool> owed{false};
    std::atomic<int> fd{-1};
    std::atomic<long long> deadline{0};
    // settle took the answers at signal time, and with them the rest of
    // whatever sequence the reader was holding.
    std::atomic<bool> settled{false};

    // A sequence that starts like an answer, held until it is complete.
    std::uint8_t held[kHeldBytes] = {};
    int heldCount = 0;
    // Bytes that turned out to be keys, handed out one at a time.
    std::uint8_t keys[kHeldBytes] = {};
    int keyNext = 0;
    int keyCount = 0;

    bool positionCame = false;
    int row = 0;
    int column = 0;
};

Answers answers;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<long long>::is_always_lock_free);

void releaseHeld() {
    for (int i = 0; i < answers.heldCount; ++i) answers.keys[answers.keyCount++] = answers.held[i];
    answers.heldCount = 0;
}

// A position report: ESC [ digits ; digits R.
bool readPosition(const std::uint8_t* s, int n, int& row, int& column) {
    int i = 2;
    int values[2] = {0, 0};
    for (int& v : values) {
        const int start = i;
        while (i < n && s[i] >= '0' && s[i] <= '9' && v < 10000) v = v * 10 + (s[i++] - '0');
        if (i == start) return false;
        if (&v == &values[0] && (i >= n || s[i++] != ';')) return false;
    }
    if (i != n - 1) return false;
    row = values[0];
    column = values[1];
    return true;
}

// The held sequence is complete: an answer is dropped (then it says so),
// anything else (a function key) goes on as keys.
bool complete() {
    const std::uint8_t* s = answers.held;
    const int n = answers.heldCount;
    const std::uint8_t final = s[n - 1];
    if (final == 'c' && n >= 4 && s[2] == '?') {
        answers.heldCount = 0;
        answers.owed.store(false);
        return true;
    }
    if (final == 'R' && readPosition(s, n, answers.row, answers.column)) {
        answers.heldCount = 0;
        answers.positionCame = true;
        return true;
    }
    releaseHeld();
    return false;
}

// Returns whether the byte completed an answer.
bool take(std::uint8_t b) {
    if (answers.heldCount == 0) {
        if (b == kEscape) {
            answers.held[answers.heldCount++] = b;
        } else {
            answers.keys[answers.keyCount++] = b;
        }
        return false;
    }
    if (answers.heldCount == 1 && b != '[') {
        releaseHeld();
        return take(b);
    }
    answers.held[answers.heldCount++] = b;
    if (answers.heldCount > 2 && b >= 0x40 && b <= 0x7E) return complete();
    if (answers.heldCount == kHeldBytes) releaseHeld();
    return false;
}

}  // namespace

namespace terminal_answers {

void reset() {
    answers.owed.store(false);
    answers.fd.store(-1);
    answers.deadline.store(0);
    answers.settled.store(false);
    answers.heldCount = answers.keyNext = answers.keyCount = 0;
    answers.positionCame = false;
}

void expect(int fd) {
    answers.fd.store(fd);
    answers.deadline.store(operatingSystem().milliseconds() + kAnswerBoundMs);
    answers.positionCame = false;
    answers.owed.store(true);
}

bool pending() { return answers.owed.load(); }

long long deadline() { return answers.deadline.load(); }

KeyRead readKey(int fd, int timeoutMs, std::uint8_t& key) {
    const long long until = timeoutMs < 0 ? -1 : operatingSystem().milliseconds() + timeoutMs;
    for (;;) {
        if (answers.keyNext < answers.keyCount) {
            key = answers.keys[answers.keyNext++];
            if (answers.keyNext == answers.keyCount) answers.keyNext = answers.keyCount = 0;
            return KeyRead::key;
        }
        int wait = -1;
        if (until >= 0) {
            const long long left = until - operatingSystem().milliseconds();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        if (answers.heldCount > 0 && !answers.owed.load() && (wait < 0 || wait > kLoneEscapeMs)) wait = kLoneEscapeMs;
        std::uint8_t b = 0;
        const KeyRead r = operatingSystem().readKey(fd, wait, b);
        if (answers.settled.exchange(false)) answers.heldCount = 0;
        if (r == KeyRead::key) {
            if (take(b)) return KeyRead::none;  // an answer, and no key yet
            continue;
        }
        // Nothing more came: a held sequence was a key after all, unless an
        // answer is still owed and may be what it is the start of.
        if (answers.heldCount > 0 && (r == KeyRead::endOfInput || !answers.owed.load())) {
            releaseHeld();
            continue;
        }
        return r;
    }
}

bool position(int& row, int& column) {
    if (!answers.positionCame) return false;
    row = answers.row;
    column = answers.column;
    return true;
}

void settle() {
    if (!answers.owed.load()) return;
    const int fd = answers.fd.load();
    // Moved to the background meanwhile: reading would stop us, and the
    // answers go to whoever has the terminal now.
    if (!operatingSystem().inForeground(fd)) {
        answers.owed.store(false);
        return;
    }
    // Only the end of the attributes answer matters here: ESC [ ? ... c.
    int seen = 0;
    for (;;) {
        const long long left = answers.deadline.load() - operatingSystem().milliseconds();
        if (left <= 0) break;
        std::uint8_t b = 0;
        const KeyRead r = operatingSystem().readKey(fd, static_cast<int>(left), b);
        if (r == KeyRead::endOfInput) break;
        if (r == KeyRead::none) continue;
        if (b == kEscape) {
            seen = 1;
        } else if ((seen == 1 && b == '[') || (seen == 2 && b == '?')) {
            ++seen;
        } else if (seen == 3 && b == 'c') {
            answers.settled.store(true);
            answers.owed.store(false);
            return;
        } else if (seen < 3 || !((b >= '0' && b <= '9') || b == ';')) {
            seen = 0;
        }
    }
    operatingSystem().discardInput(fd);
    answers.settled.store(true);
    answers.owed.store(false);
}

}  // namespace terminal_answers
