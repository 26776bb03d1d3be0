#include "console/terminal_answers.h"

#include <atomic>

#include "runtime/vt_codes.h"

namespace {

// The longest key that starts like an answer (ESC [ 1 5 ; 6 ~ and the
// like); a sequence longer than this is no key.
constexpr int kLongestKey = 16;
// What one read takes of what the terminal sent: an answer comes whole.
constexpr int kChunkBytes = 128;
// A report's numbers stop growing here: no screen is that large.
constexpr int kLargestValue = 99999;

// Where the sequence being read stands.
enum State : int {
    ground,
    escape,      // ESC
    introducer,  // ESC [
    parameters,  // ESC [ and more: a key, or a position report
    attributes,  // ESC [ ?: the attributes answer, however long, held nowhere
};

struct Answers {
    // What settle (at signal time too) needs.
    std::atomic<bool> owed{false};
    std::atomic<bool> asked{false};  // and the position not yet taken
    std::atomic<int> fd{-1};
    std::atomic<long long> deadline{0};  // 0 until the questions are out
    long long askedAt = 0;

    // The last piece read from the terminal, taken a byte at a time. The
    // count is set only once the read is done, so that settle never looks
    // at bytes that are not there.
    std::uint8_t chunk[kChunkBytes] = {};
    std::atomic<int> chunkNext{0};
    std::atomic<int> chunkCount{0};
    // Where keys cannot be given back, a read must not take the keys typed
    // behind an answer: then the answer is read a byte at a time, and
    // reading stops at its last byte.
    int readBytes = kChunkBytes;

    std::atomic<int> state{ground};
    // The bytes of a sequence that may yet turn out to be a key; past the
    // longest key it is none, and is only read to its end.
    std::uint8_t held[kLongestKey] = {};
    int heldCount = 0;
    bool overlong = false;
    // A position report's two numbers, read as they come.
    int values[2] = {0, 0};
    int separators = 0;
    int fieldsWithDigits = 0;
    bool otherBytes = false;  // anything that no position report holds

    // Bytes that turned out to be keys, handed out one at a time.
    std::uint8_t keys[kLongestKey + 1] = {};
    int keyNext = 0;
    int keyCount = 0;

    bool positionCame = false;
    // The report came within the bound, and only a grace is left for the
    // attributes: past it, none are coming.
    bool graced = false;
    int row = 0;
    int column = 0;
};

Answers answers;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<long long>::is_always_lock_free);

// Every store below is bounded by its array, whatever the counts hold: a
// handler may take bytes while the program was in the middle of one.
void addKey(std::uint8_t b) {
    if (answers.keyCount >= 0 && answers.keyCount < kLongestKey + 1) answers.keys[answers.keyCount++] = b;
}

void hold(std::uint8_t b) {
    if (answers.heldCount >= 0 && answers.heldCount < kLongestKey) {
        answers.held[answers.heldCount++] = b;
    } else {
        answers.overlong = true;
    }
}

// The sequence read so far is no answer: a key, unless it is too long for one.
void releaseHeld() {
    if (!answers.overlong) {
        for (int i = 0; i < answers.heldCount && i < kLongestKey; ++i) addKey(answers.held[i]);
    }
    answers.heldCount = 0;
    answers.overlong = false;
    answers.state.store(ground);
}

void startSequence() {
    answers.heldCount = 0;
    answers.overlong = false;
    answers.values[0] = answers.values[1] = 0;
    answers.separators = answers.fieldsWithDigits = 0;
    answers.otherBytes = false;
}

// The bound runs from when the questions went out, or from now if a signal
// comes first. The clock is read only then: its first reading costs page
// faults, which the answer's round trip then hides.
long long bound() {
    if (answers.deadline.load() == 0) {
        answers.askedAt = operatingSystem().milliseconds();
        answers.deadline.store(answers.askedAt + kAnswerBoundMs);
    }
    return answers.deadline.load();
}

void positionCame() {
    answers.row = answers.values[0];
    answers.column = answers.values[1];
    answers.positionCame = true;
    answers.heldCount = 0;
    answers.state.store(ground);
    if (!answers.owed.load()) return;
    // The attributes come right behind the report, if at all.
    const long long now = operatingSystem().milliseconds();
    const long long grace = now + kAttributesGraceMs + (now - answers.askedAt);
    if (grace < bound()) {
        answers.deadline.store(grace);
        answers.graced = true;
    }
}

// A byte of a sequence after ESC [ that is no attributes answer.
bool parseParameterByte(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
        int& v = answers.values[answers.separators == 0 ? 0 : 1];
        if (v * 10 + (b - '0') <= kLargestValue) v = v * 10 + (b - '0');
        answers.fieldsWithDigits |= answers.separators == 0 ? 1 : 2;
        hold(b);
        return false;
    }
    if (b == ';') {
        ++answers.separators;
        hold(b);
        return false;
    }
    if (b >= 0x20 && b <= 0x3F) {
        answers.otherBytes = true;
        hold(b);
        return false;
    }
    if (b == 'R' && !answers.otherBytes && answers.separators == 1 && answers.fieldsWithDigits == 3) {
        positionCame();
        return true;
    }
    hold(b);
    releaseHeld();
    return false;
}

// Returns whether the byte completed an answer.
bool parseByte(std::uint8_t b) {
    switch (answers.state.load()) {
        case ground:
            if (b == kEscape) {
                startSequence();
                hold(b);
                answers.state.store(escape);
            } else {
                addKey(b);
            }
            return false;
        case escape:
            if (b == '[') {
                hold(b);
                answers.state.store(introducer);
                return false;
            }
            break;
        case introducer:
            if (b == '?') {
                answers.heldCount = 0;
                answers.state.store(attributes);
                return false;
            }
            if (b >= 0x20 && b <= 0x7E) {
                answers.state.store(parameters);
                return parseParameterByte(b);
            }
            break;
        case parameters:
            if (b >= 0x20 && b <= 0x7E) return parseParameterByte(b);
            break;
        case attributes:
            if (b >= 0x20 && b <= 0x3F) return false;  // its numbers and separators
            if (isFinalByte(b)) {
                // The end: ours, or some other report of the terminal's,
                // which is no key either.
                answers.state.store(ground);
                if (b != 'c') return false;
                answers.owed.store(false);
                return true;
            }
            answers.state.store(ground);  // cut short: what came is dropped
            return parseByte(b);
        default:
            answers.state.store(ground);
            return parseByte(b);
    }
    // A control byte in the middle: what came so far was keys.
    releaseHeld();
    return parseByte(b);
}

// Nothing more came: a sequence begun is keys after all, or the broken-off
// start of an answer.
void endSequence() {
    if (answers.state.load() == attributes) {
        answers.state.store(ground);
    } else {
        releaseHeld();
    }
}

// Reads the next piece of what the terminal sent.
KeyRead readChunk(int fd, int timeoutMs) {
    answers.chunkCount.store(0);
    answers.chunkNext.store(0);
    int count = 0;
    const KeyRead r = operatingSystem().readKeys(fd, timeoutMs, answers.chunk, answers.readBytes, count);
    if (r == KeyRead::key) answers.chunkCount.store(count > kChunkBytes ? kChunkBytes : count);
    return r;
}

// The next byte already read, if any.
bool nextRead(std::uint8_t& b) {
    const int next = answers.chunkNext.load();
    if (next < 0 || next >= answers.chunkCount.load()) return false;
    answers.chunkNext.store(next + 1);
    b = answers.chunk[next];
    return true;
}

}  // namespace

namespace terminal_answers {

void reset() {
    answers.owed.store(false);
    answers.asked.store(false);
    answers.fd.store(-1);
    answers.deadline.store(0);
    answers.chunkCount.store(0);
    answers.chunkNext.store(0);
    answers.readBytes = kChunkBytes;
    answers.state.store(ground);
    startSequence();
    answers.keyNext = answers.keyCount = 0;
    answers.positionCame = answers.graced = false;
}

void readByteByByte() { answers.readBytes = 1; }

void expect(int fd) {
    answers.fd.store(fd);
    answers.deadline.store(0);
    answers.positionCame = answers.graced = false;
    answers.owed.store(true);
    answers.asked.store(true);
}

bool asked() { return answers.asked.load(); }

bool pending() {
    if (!answers.owed.load()) return false;
    // Only the report came, and the attributes did not follow it in time:
    // this terminal gives none.
    if (answers.graced && operatingSystem().milliseconds() >= answers.deadline.load()) {
        answers.owed.store(false);
        return false;
    }
    return true;
}

void sent() { bound(); }

long long deadline() { return bound(); }

KeyRead readKey(int fd, int timeoutMs, std::uint8_t& key) {
    OperatingSystem& os = operatingSystem();
    const long long until = timeoutMs < 0 ? -1 : os.milliseconds() + timeoutMs;
    for (;;) {
        if (answers.keyNext < answers.keyCount) {
            key = answers.keys[answers.keyNext++];
            if (answers.keyNext == answers.keyCount) answers.keyNext = answers.keyCount = 0;
            return KeyRead::key;
        }
        std::uint8_t b = 0;
        if (nextRead(b)) {
            // An answer, and nothing read behind it: no key yet. Keys read
            // with it in the same piece are handed out first.
            if (parseByte(b) && answers.chunkNext.load() >= answers.chunkCount.load()) return KeyRead::none;
            continue;
        }
        int wait = -1;
        if (until >= 0) {
            const long long left = until - os.milliseconds();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const bool inSequence = answers.state.load() != ground;
        if (inSequence && !answers.owed.load() && (wait < 0 || wait > kRestOfKeyMs)) wait = kRestOfKeyMs;
        const KeyRead r = readChunk(fd, wait);
        if (r == KeyRead::key) continue;
        // Nothing more came: a sequence begun was a key after all, unless an
        // answer is still owed and may be what it is the start of.
        if (inSequence && (r == KeyRead::endOfInput || !answers.owed.load())) {
            endSequence();
            continue;
        }
        return r;
    }
}

void discardKeys() {
    std::uint8_t b = 0;
    while (nextRead(b)) parseByte(b);
    if (answers.state.load() != attributes) {
        answers.state.store(ground);
        answers.heldCount = 0;
    }
    answers.keyNext = answers.keyCount = 0;
}

bool position(int& row, int& column) {
    answers.asked.store(false);
    if (!answers.positionCame) return false;
    row = answers.row;
    column = answers.column;
    return true;
}

void settle() {
    answers.asked.store(false);
    if (!answers.owed.load()) return;
    const int fd = answers.fd.load();
    // Moved to the background meanwhile: reading would stop us, and the
    // answers go to whoever has the terminal now.
    if (!operatingSystem().inForeground(fd)) {
        answers.owed.store(false);
        return;
    }
    // The same reading as the program's, from where it stood: what was
    // read and not yet looked at first. Keys found are dropped.
    for (;;) {
        std::uint8_t b = 0;
        while (nextRead(b)) {
            parseByte(b);
            answers.keyNext = answers.keyCount = 0;
            if (!answers.owed.load()) return;
        }
        const long long left = bound() - operatingSystem().milliseconds();
        if (left <= 0) break;
        const KeyRead r = readChunk(fd, static_cast<int>(left));
        if (r == KeyRead::endOfInput) break;
    }
    // After the report, the grace ran out: no attributes are coming.
    if (!answers.graced) operatingSystem().discardInput(fd);
    answers.owed.store(false);
}

}  // namespace terminal_answers
