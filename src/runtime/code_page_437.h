// What the display showed for each byte: a byte is one character cell, and
// control bytes are glyphs too, so no byte of data can steer a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

char16_t glyphOf(std::uint8_t byte);

// The glyph in UTF-8 (one to three bytes); gives the count.
std::size_t encodeUtf8(char16_t glyph, std::uint8_t (&out)[3]);
