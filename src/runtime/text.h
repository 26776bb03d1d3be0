// Byte texts in one string space of the program's 64 KB data area.
//
// A `Text` is a variable: it owns its bytes, and assigning copies them. An
// operation that makes a text returns a `TempText`, one of at most 20 live
// temporaries; the operation that receives it consumes it (releases it once
// it has read it), and assigning it to a variable hands its bytes over
// without a copy. Literals are constant texts outside the string space.
//
// Every failure raises a run-time error; the checks of an operation run
// before it changes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/string_space.h"

enum class Order { less = -1, equal = 0, greater = 1 };

class TempText;

class Text {
public:
    Text() = default;
    Text(const Text& other);
    Text& operator=(const Text& other);
    ~Text();

    std::uint16_t length() const noexcept { return descriptor_.length; }
    // The bytes; valid until the next operation that makes a text.
    std::string_view view() const noexcept;

private:
    friend class TextSource;
    friend class TextAccess;
    TextDescriptor descriptor_;
};

// A temporary text; it lives until an operation or an assignment consumes it.
class [[nodiscard]] TempText {
public:
    TempText(TempText&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    TempText& operator=(TempText&& other) noexcept;
    TempText(const TempText&) = delete;
    TempText& operator=(const TempText&) = delete;
    ~TempText();

    std::uint16_t length() const noexcept;
    std::string_view view() const noexcept;

private:
    friend class TextSource;
    friend class TextAccess;
    explicit TempText(int slot) noexcept : slot_(slot) {}
    int slot_ = -1;
};

// What a text operation reads: a variable, a literal, or a temporary that it
// consumes. The bytes may move when a new text is made, so an operation
// reads them through the source again after every allocation.
class TextSource {
public:
    TextSource(const Text& variable) noexcept : descriptor_(&variable.descriptor_) {}
    TextSource(TempText&& temporary) noexcept : slot_(temporary.slot_) {
        temporary.slot_ = -1;
        if (slot_ >= 0) descriptor_ = &StringSpace::slot(slot_);
    }
    TextSource(std::string_view literal) noexcept : literal_(literal) {}
    TextSource(const char* literal) noexcept : TextSource(std::string_view(literal)) {}
    // Handing a source on hands on the duty to consume it.
    TextSource(TextSource&& other) noexcept
        : descriptor_(other.descriptor_), literal_(other.literal_), slot_(other.slot_) {
        other.slot_ = -1;
    }
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;
    TextSource& operator=(TextSource&&) = delete;
    // A temporary that no operation consumed (one that raised) is released.
    ~TextSource() { consume(); }

    std::uint16_t length() const noexcept {
        return descriptor_ == nullptr ? static_cast<std::uint16_t>(literal_.size()) : descriptor_->length;
    }
    const std::uint8_t* bytes() const noexcept {
        if (descriptor_ == nullptr) return reinterpret_cast<const std::uint8_t*>(literal_.data());
        return StringSpace::bytesOf(*descriptor_);
    }
    bool isTemporary() const noexcept { return slot_ >= 0; }
    // Releases the temporary once the operation has read it.
    void consume() noexcept {
        if (slot_ >= 0) release();
    }

private:
    friend class TextAccess;
    void release() noexcept;
    const TextDescriptor* descriptor_ = nullptr;  // null for a literal
    std::string_view literal_;
    int slot_ = -1;  // the temporary's slot, or -1
};

// The destination takes the source's bytes: a temporary's without a copy,
// anything else's as a new copy made before the old bytes are released.
void assignText(Text& destination, TextSource source);

// The left bytes followed by the right. Raises 5 beyond 32767 bytes.
TempText concatText(TextSource left, TextSource right);

// `destination = destination + source`, with the same checks and result;
// the destination's bytes grow in place when they are the newest block.
void appendText(Text& destination, TextSource source);

// Byte-wise, unsigned; the shorter of two texts that agree is the smaller.
Order compareText(TextSource first, TextSource second);

// The command tail: leading blanks skipped, up to the first carriage return
// or NUL, lower-case letters made upper-case, trailing blanks kept.
TempText commandTail();

// Today as ten bytes, month-day-year: "03-05-2024".
TempText systemDateText();

// The first position at or after `start` where `pattern` occurs, 0 if none.
// Raises 5 for a start below 1, before anything else.
std::int16_t findText(std::int16_t start, TextSource text, TextSource pattern);
std::int16_t findText(TextSource text, TextSource pattern);

// Up to `length` bytes from position `start`. Raises 5 for a negative length
// or a start below 1.
TempText midText(TextSource text, std::int16_t start, std::int16_t length);

// The last `n` bytes. Raises 5 for a negative n.
TempText rightText(TextSource text, std::int16_t n);

// A new temporary holding a copy of the source (a function's result).
TempText temporaryText(TextSource source);
