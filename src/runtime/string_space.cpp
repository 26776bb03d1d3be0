// The text types over the string space, and the space's start and state.
#include "runtime/string_space.h"

// The new variable's descriptor starts empty, so the release inside assignText finds no old block
// to give up.
Text::Text(const Text& other) { assignText(*this, other); }

Text& Text::operator=(const Text& other) {
    assignText(*this, other);
    return *this;
}

Text::~Text() { StringSpace::release(descriptor_); }

std::string_view Text::view() const noexcept {
    // An empty text owns no block, so its offset names no bytes and is not used.
    if (descriptor_.length == 0) return {};
    return {reinterpret_cast<const char*>(StringSpace::bytesOf(descriptor_)), descriptor_.length};
}

TempText& TempText::operator=(TempText&& other) noexcept {
    // Without this test, moving a temporary onto itself would release its bytes and lose its slot.
    if (this != &other) {
        StringSpace::freeSlot(slot_, true);
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

TempText::~TempText() { StringSpace::freeSlot(slot_, true); }

std::uint16_t TempText::length() const noexcept { return slot_ < 0 ? 0 : StringSpace::slot(slot_).length; }

std::string_view TempText::view() const noexcept {
    if (length() == 0) return {};
    const TextDescriptor& d = StringSpace::slot(slot_);
    return {reinterpret_cast<const char*>(StringSpace::bytesOf(d)), d.length};
}

void setUpStringSpace() { StringSpace::reset(); }

void releaseTemporaries() noexcept {
    // freeSlot passes over slots that are not in use, so the sweep needs no list of the live ones.
    for (int i = 0; i < kMaxTemporaries; ++i) StringSpace::freeSlot(i, true);
}

std::size_t stringSpaceFreeBytes() noexcept { return StringSpace::freeBytes(); }

int liveTemporaries() noexcept { return StringSpace::liveTemporaries(); }
