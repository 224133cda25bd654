// Code page 932 character width and case correspondences for one character: the half-width (one-byte) forms and
// their full-width (two-byte) counterparts, and the case pairs of the double-byte letters. A two-byte character is
// given as its 16-bit code, lead byte x 256 + trail byte.
#pragma once

#include <cstdint>

// The full-width form of a one-byte character, or 0 when it has none (control bytes, 0x7F, 0x80, 0xA0, 0xFD..).
uint16_t HalfToFullWidthChar(uint8_t ch);
// The one-byte form of a two-byte character, or 0 when it has none. Voiced and semi-voiced marks are dropped.
uint8_t FullToHalfWidthChar(uint16_t code);
// The capital or small form of a double-byte letter (full-width Latin, Greek, Cyrillic, Roman numerals); the code
// itself when it has none.
uint16_t UpperCaseDoubleByte(uint16_t code);
uint16_t LowerCaseDoubleByte(uint16_t code);
