/*
 * Implements the Shift-JIS text helpers and thin byte wrappers over the C library. The character
 * scanners walk from the start of the text, stepping two bytes over a lead byte and one otherwise,
 * because a trail byte can only be told apart from an ASCII byte by where its character began. The
 * comparisons reduce the library's ordering to 0 for equal and 1 for different.
 */
#include "system/services/text.h"

#include <cstdint>
#include <cstring>

namespace {
// Unsigned, so bytes from 0x80 up compare against the lead-byte ranges instead of being negative
// chars.
inline unsigned char ByteAt(const char* text, std::size_t i) { return static_cast<unsigned char>(text[i]); }
}  // namespace

char* CopyText(char* destination, const char* source) {
    // Copies the NUL too; memcpy needs the two areas not to overlap.
    std::memcpy(destination, source, std::strlen(source) + 1);
    return destination;
}

char* AppendText(char* destination, const char* source) {
    CopyText(destination + std::strlen(destination), source);
    return destination;
}

const char* FindCharMultiByte(const char* text, int character) {
    const unsigned char wanted = static_cast<unsigned char>(character);
    for (std::size_t i = 0; text[i] != '\0';) {
        const unsigned char byte = ByteAt(text, i);
        if (IsShiftJisLeadByte(byte)) {
            if (text[i + 1] == '\0') break;  // a cut-off character ends the text
            i += 2;
            continue;
        }
        if (byte == wanted) return text + i;
        ++i;
    }
    return nullptr;
}

char* FindCharMultiByte(char* text, int character) {
    return const_cast<char*>(FindCharMultiByte(static_cast<const char*>(text), character));
}

int CompareText(const char* a, const char* b) { return std::strcmp(a, b) == 0 ? 0 : 1; }

char* UpperCaseMultiByte(char* text) {
    for (std::size_t i = 0; text[i] != '\0';) {
        const unsigned char byte = ByteAt(text, i);
        if (IsShiftJisLeadByte(byte)) {
            if (text[i + 1] == '\0') break;
            i += 2;
            continue;
        }
        if (byte >= 'a' && byte <= 'z') text[i] = static_cast<char>(byte - 'a' + 'A');
        ++i;
    }
    return text;
}

int CompareTextN(const void* a, const void* b, int n) {
    // Caught before the cast, which would turn a negative n into a huge size.
    if (n < 0) return 1;
    return std::memcmp(a, b, static_cast<std::size_t>(n)) == 0 ? 0 : 1;
}

void* FillBytes(void* destination, int value, std::size_t count) {
    return std::memset(destination, static_cast<unsigned char>(value), count);
}

int CompareBytes(const void* a, const void* b, std::size_t count) {
    return std::memcmp(a, b, count) == 0 ? 0 : 1;
}

void* CopyBytes(void* destination, const void* source, std::size_t count) {
    return std::memcpy(destination, source, count);
}

void* MoveBytesOverlapped(void* destination, const void* source, std::size_t count) {
    return std::memmove(destination, source, count);
}

int TextToInt(const char* text) {
    constexpr int kMaxDigits = 32;
    std::size_t i = 0;
    while (text[i] != '\0' && text[i] != '-' && !(text[i] >= '0' && text[i] <= '9')) ++i;
    if (text[i] == '\0') return -1;
    const bool negative = text[i] == '-';
    if (negative) ++i;
    std::uint32_t value = 0;  // unsigned: overflow wraps instead of being undefined
    for (int digits = 0; text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (digits < kMaxDigits) value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    // Wrapping negation: "-5" gives 5, then 0xFFFFFFFB, which converts to -5.
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

char* IntToText(int value, char* destination, int radix) {
    if (radix < 2 || radix > 36) {
        destination[0] = '\0';
        return destination;
    }
    // 32 places hold the longest result, the smallest int in radix 2; the destination then needs
    // '-', 32 digits and a NUL, 34 bytes.
    char reversed[33];
    int length = 0;
    const bool negative = value < 0;
    // The magnitude as unsigned, so the smallest int needs no special case.
    std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        const std::uint32_t digit = magnitude % static_cast<std::uint32_t>(radix);
        reversed[length++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        magnitude /= static_cast<std::uint32_t>(radix);
    } while (magnitude != 0);
    char* out = destination;
    if (negative) *out++ = '-';
    while (length > 0) *out++ = reversed[--length];
    *out = '\0';
    return destination;
}

int CountMultiByteChars(const char* text, int n) {
    int count = 0;
    for (int i = 0; i < n;) {
        // A lead byte at n - 1 still counts as one character though its trail lies past n: n = 2
        // over "A" and a two-byte character gives 2.
        i += IsShiftJisLeadByte(ByteAt(text, static_cast<std::size_t>(i))) ? 2 : 1;
        ++count;
    }
    return count;
}

std::size_t TrimToCharBoundary(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        const std::size_t step = IsShiftJisLeadByte(ByteAt(text, i)) ? 2 : 1;
        // Example: for 'A' then a two-byte character, length 3 gives 3 but length 2 gives 1,
        // dropping the lone lead byte.
        if (i + step > length) break;
        i += step;
    }
    return i;
}

int EndsWithSingleByteChar(const char* text, int character) {
    const unsigned char wanted = static_cast<unsigned char>(character);
    bool last = false;
    for (std::size_t i = 0; text[i] != '\0';) {
        // A lead byte just before the NUL is taken as a single byte, so it alone can match
        // `character`.
        if (IsShiftJisLeadByte(ByteAt(text, i)) && text[i + 1] != '\0') {
            last = false;
            i += 2;
        } else {
            last = ByteAt(text, i) == wanted;
            ++i;
        }
    }
    return last ? 1 : 0;
}
