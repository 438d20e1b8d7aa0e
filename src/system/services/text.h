// Text and byte helpers over NUL-terminated Shift-JIS (CP932) texts. Those that
// look at characters take a lead byte 0x81-0x9F or 0xE0-0xFC together with the
// byte after it as one character, so a trail byte (which may equal '\\' or a
// letter) is never taken for an ASCII character. Like the C string functions,
// none of them checks pointers or bounds: the caller's buffers must be large
// enough.
#pragma once

#include <cstddef>

#include "platform/kernel/shift_jis.h"  // IsShiftJisLeadByte

char* CopyText(char* destination, const char* source);
char* AppendText(char* destination, const char* source);
// First single-byte occurrence of `character`, or null; two-byte characters
// are stepped over whole.
const char* FindCharMultiByte(const char* text, int character);
char* FindCharMultiByte(char* text, int character);
// 0 when equal, 1 when different (case matters).
int CompareText(const char* a, const char* b);
// a-z become A-Z in place; two-byte characters are left alone.
char* UpperCaseMultiByte(char* text);
// 0 when the first n bytes are equal (NULs compared like any byte); n == 0
// gives 0, a negative n gives 1.
int CompareTextN(const void* a, const void* b, int n);

void* FillBytes(void* destination, int value, std::size_t count);
int CompareBytes(const void* a, const void* b, std::size_t count);
void* CopyBytes(void* destination, const void* source, std::size_t count);
// Correct for overlapping areas in either direction.
void* MoveBytesOverlapped(void* destination, const void* source, std::size_t count);

// The first run of decimal digits (optionally after '-') found in the text, as
// an int with 32-bit wrap-around; -1 when the text holds neither a digit nor
// '-'; 0 for a '-' with no digit after it. Digits past the 32nd are ignored.
int TextToInt(const char* text);
// value in radix 2 to 36 (lowercase letters above 9); returns destination,
// which needs at most 34 bytes. An invalid radix gives an empty text.
char* IntToText(int value, char* destination, int radix);
// Number of characters that start within the first n bytes (n <= 0 gives 0).
// The engine's character-code mode is always Shift-JIS here (the layer's OEM
// code page is 932), so the Shift-JIS lead-byte rule applies.
int CountMultiByteChars(const char* text, int n);

// Length of the longest prefix of text[0..length) that ends on a character
// boundary: a lead byte whose trail was cut off is dropped.
std::size_t TrimToCharBoundary(const char* text, std::size_t length);
// 1 when the text's last character is the single byte `character`.
int EndsWithSingleByteChar(const char* text, int character);
