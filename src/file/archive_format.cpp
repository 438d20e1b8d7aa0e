#include "file/archive_format.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/kernel/win32.h"  // PlatformCpuid
#include "system/services/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------------- header
void DecodeArchiveHeader(const std::uint8_t raw[ARCHIVE_HEADER_BYTES], ArchiveHeader* header) {
    header->Magic[0] = raw[0];
    header->Magic[1] = raw[1];
    header->Version = LoadU16(raw + 2);
    header->DirectoryBlockSize = LoadU32(raw + 4);
    header->DataAreaOffset = LoadU32(raw + 8);
    header->DirectoryBlockOffset = LoadU32(raw + 12);
    header->FileTableOffset = LoadU32(raw + 16);
    header->DirectoryTableOffset = LoadU32(raw + 20);
}

void EncodeArchiveHeader(const ArchiveHeader& header, std::uint8_t raw[ARCHIVE_HEADER_BYTES]) {
    raw[0] = header.Magic[0];
    raw[1] = header.Magic[1];
    StoreU16(raw + 2, header.Version);
    StoreU32(raw + 4, header.DirectoryBlockSize);
    StoreU32(raw + 8, header.DataAreaOffset);
    StoreU32(raw + 12, header.DirectoryBlockOffset);
    StoreU32(raw + 16, header.FileTableOffset);
    StoreU32(raw + 20, header.DirectoryTableOffset);
}

bool ArchiveHeaderHasMagic(const ArchiveHeader& header) {
    return header.Magic[0] == 'M' && header.Magic[1] == 'V';
}

// -------------------------------------------------------------------- name keys

void MakeArchiveNameKey(const char* text, ArchiveNameKey* key, int* taken) {
    const auto* src = reinterpret_cast<const std::uint8_t*>(text);
    // The longest name whose padded form still fits the key.
    constexpr int kMaxNameBytes = ARCHIVE_NAME_KEY_BYTES - 4;
    int n = 0;       // bytes taken from the text
    int stored = 0;  // bytes written to the key
    bool fits = true;
    unsigned sum = 0;
    while (src[n] != 0 && src[n] != '\\') {
        std::uint8_t b = src[n];
        int width = 1;
        if (IsShiftJisLeadByte(b)) {
            if (src[n + 1] == 0) break;  // a lead byte with nothing after it ends the name
            width = 2;
        }
        if (stored + width > kMaxNameBytes) fits = false;
        for (int i = 0; i < width; ++i) {
            std::uint8_t c = src[n + i];
            if (width == 1 && c >= 0x61 && c <= 0x7A) c = static_cast<std::uint8_t>(c - 32);
            if (fits) key->SearchName[stored++] = c;
            sum += c;
        }
        n += width;
    }
    int padded = (stored / 4 + 1) * 4;
    std::memset(key->SearchName + stored, 0, static_cast<std::size_t>(ARCHIVE_NAME_KEY_BYTES - stored));
    key->CheckSum = static_cast<std::uint16_t>(sum);
    // An over-long name gets length 0, which no stored name has: it matches nothing.
    key->Length = fits ? static_cast<std::uint16_t>(padded / 4) : 0;
    if (taken) *taken = n;
}

// ------------------------------------------------------------ scrambling key
// Rotate left by three, then mix in the position, so equal source bytes give
// different key bytes at different positions.
static std::uint8_t TransformKeyByte(std::uint8_t b, int position) {
    auto rotated = static_cast<std::uint8_t>((b << 3) | (b >> 5));
    return static_cast<std::uint8_t>(rotated ^ (0xA5 + position * 0x1D));
}

void DeriveArchiveKeyFrom(ArchiveKey key, const char* keyText, const std::uint8_t fill[ARCHIVE_KEY_BYTES]) {
    std::uint8_t source[ARCHIVE_KEY_BYTES];
    std::size_t textLength = keyText ? std::strlen(keyText) : 0;
    for (int i = 0; i < ARCHIVE_KEY_BYTES; ++i) {
        source[i] = textLength ? static_cast<std::uint8_t>(keyText[static_cast<std::size_t>(i) % textLength])
                               : fill[i];
    }
    for (int i = 0; i < ARCHIVE_KEY_BYTES; ++i) key[i] = TransformKeyByte(source[i], i);
}

void ApplyArchiveKey(std::uint32_t byteCount, void* buffer, std::uint32_t fileOffset, const ArchiveKey key) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // The key rotated to this piece's starting offset, so every whole 12-byte
    // group of the piece takes it as three 32-bit words.
    std::uint8_t rotated[ARCHIVE_KEY_BYTES];
    unsigned phase = fileOffset % ARCHIVE_KEY_BYTES;
    for (int i = 0; i < ARCHIVE_KEY_BYTES; ++i) rotated[i] = key[(phase + i) % ARCHIVE_KEY_BYTES];
    std::uint32_t words[3];
    std::memcpy(words, rotated, sizeof words);
    std::uint32_t i = 0;
    for (; byteCount - i >= ARCHIVE_KEY_BYTES; i += ARCHIVE_KEY_BYTES) {
        for (int w = 0; w < 3; ++w) {
            std::uint32_t v;
            std::memcpy(&v, bytes + i + 4 * w, 4);
            v ^= words[w];
            std::memcpy(bytes + i + 4 * w, &v, 4);
        }
    }
    for (int k = 0; i < byteCount; ++i, ++k) bytes[i] ^= rotated[k];
}

// ---------------------------------------------------------------- LZ expansion
namespace {

using Byte = std::uint8_t;

inline std::uint64_t Load64(const Byte* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store64(Byte* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
inline void Copy8(Byte* out, const Byte* src) { Store64(out, Load64(src)); }
inline void Copy16(Byte* out, const Byte* src) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
#else
    Copy8(out, src);
    Copy8(out + 8, src + 8);
#endif
}

// The code looked at 64 bytes at a time: where its escape bytes are, and for
// each byte what a token starting there would be, as if an escape stood
// there (the byte after it decides). Worked out for the whole window at once
// with vector compares, so stepping from one token to the next is a look-up
// instead of a chain of arithmetic on each code byte.
struct CodeWindow {
    alignas(16) Byte codes[64];  // m, the code with the shift above the escape undone;
                                 // kEscapedEscape after an escape
    alignas(16) Byte ends[64];   // place of the next token: this place + this token's size
};

// m of the token E, E (the literal escape). Its distance-size code reads 3,
// which no match has, so one test on the hot path sends both it and a
// malformed token aside. No match code gives it: codes run from 0 to 255
// without the escape, so m stops at 254.
constexpr unsigned kEscapedEscape = 0xFF;

// Reads p[0] to p[64]. Answers the window's escapes, one bit per byte, with
// bit 63 always set: it stands for an escape at the window's last byte,
// which is never reached as a token (tokens are looked for at most 16 bytes
// past place 47), and makes a run without escapes count as 16 literals or
// more.
inline std::uint64_t LoadCodeWindow(const Byte* p, Byte escape, CodeWindow& w) {
    // Built from the bytes after each place; the escape bits come out of the
    // same compares, one place late, with the first byte's added.
    std::uint64_t after = 0;
#if defined(__SSE2__)
    const __m128i e = _mm_set1_epi8(static_cast<char>(escape));
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i eFlipped = _mm_xor_si128(e, flip);
    const __m128i three = _mm_set1_epi8(3), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
    const __m128i sixteen = _mm_set1_epi8(16);
    __m128i place = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int i = 0; i < 4; ++i) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1 + 16 * i));
        // Codes above the escape are one higher than what they mean.
        const __m128i above = _mm_cmpgt_epi8(_mm_xor_si128(c, flip), eFlipped);
        const __m128i escaped = _mm_cmpeq_epi8(c, e);
        const __m128i m = _mm_add_epi8(c, above);
        const __m128i extra = _mm_and_si128(_mm_srli_epi16(m, 2), one);
        const __m128i size = _mm_add_epi8(_mm_add_epi8(_mm_and_si128(m, three), extra), three);
        const __m128i tokenSize = _mm_or_si128(_mm_andnot_si128(escaped, size), _mm_and_si128(escaped, two));
        _mm_store_si128(reinterpret_cast<__m128i*>(w.codes + 16 * i), _mm_or_si128(m, escaped));
        _mm_store_si128(reinterpret_cast<__m128i*>(w.ends + 16 * i), _mm_add_epi8(place, tokenSize));
        place = _mm_add_epi8(place, sixteen);
        after |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(escaped))) << (16 * i);
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned c = p[i + 1];
        const unsigned m = c - (c > escape ? 1u : 0u);
        w.codes[i] = static_cast<Byte>(c == escape ? kEscapedEscape : m);
        w.ends[i] = static_cast<Byte>(i + (c == escape ? 2u : 3u + ((m >> 2) & 1) + (m & 3)));
        after |= static_cast<std::uint64_t>(c == escape) << i;
    }
#endif
    return (after << 1) | (p[0] == escape ? 1u : 0u) | (1ull << 63);
}

// The distance of a match `periods` later, for distances below 8: a whole
// number of periods that is at least 8 bytes.
constexpr std::uint8_t kWidePeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Room a wide match copy needs in the output: at least this much, and at
// least length + 16 bytes.
constexpr std::size_t kWideMatchRoom = 80;

// Matches closer than 16 bytes, with the room above: below 8 the first 8
// bytes are laid down one by one, after which the pattern is copied in 8-byte
// pieces from a whole number of periods back, so no piece reads bytes it has
// not yet written. Out of line, like the exact copy below: both are rare in
// the bulk of a block, and inlined they would crowd the hot loop's registers.
[[gnu::noinline]] void CopyNearMatchWide(Byte* out, std::size_t distance, std::size_t length) {
    const Byte* src = out - distance;
    if (distance < 8) {
        for (int i = 0; i < 8; ++i) out[i] = src[i];
        if (length <= 8) return;
        out += 8;
        length -= 8;
        src = out - kWidePeriod[distance];
    }
    for (std::size_t i = 0; i < length; i += 8) Copy8(out + i, src + i);
}

// Copies a match of `length` bytes from `distance` bytes back when the output
// has the room above: whole 16-byte pieces, the overshoot written over by
// what follows. Overlapping matches repeat the last `distance` bytes.
inline void CopyMatchWide(Byte* out, std::size_t distance, std::size_t length) {
    if (distance < 16) return CopyNearMatchWide(out, distance, length);
    const Byte* src = out - distance;
    // Nearly every match is at most 64 bytes long: four pieces without a
    // branch on the length, whose exit would be mispredicted often.
    Copy16(out, src);
    Copy16(out + 16, src + 16);
    Copy16(out + 32, src + 32);
    Copy16(out + 48, src + 48);
    for (std::size_t i = 64; i < length; i += 16) Copy16(out + i, src + i);
}

// The exact copy near the end of the output, never writing beyond the match.
// Kept out of line: it is rare, and inlined it would crowd the hot loop's
// registers.
[[gnu::noinline]] void CopyMatchExact(Byte* out, std::size_t distance, std::size_t length) {
    const Byte* src = out - distance;
    if (distance >= length) {
        std::memcpy(out, src, length);
        return;
    }
    // The span copied doubles each step: the output behind `src` is periodic.
    while (length > 0) {
        std::size_t span = std::min(static_cast<std::size_t>(out - src), length);
        std::memcpy(out, src, span);
        out += span;
        length -= span;
    }
}

// Where an expansion stands. Kept in locals while it runs: the output is
// written byte by byte, and stores through byte pointers would otherwise make
// the compiler reload every field after each of them.
struct Expansion {
    const Byte* in;
    const Byte* inEnd;
    Byte* output;
    Byte* out;
    Byte* outEnd;
    Byte escape;
};

// A match token: its size in bytes (0 when it is malformed), and the
// length and distance of the match it stands for.
struct MatchToken {
    unsigned size;
    std::size_t length;
    std::size_t distance;
};

// Reads the match token at `token` (the escape, then a code other than the
// escape) and checks it against the output written so far and the room
// left. The caller guarantees 8 readable bytes.
[[gnu::always_inline]] inline MatchToken ReadMatchToken(const Byte* token, unsigned code, Byte escape,
                                                        std::size_t written, std::size_t room) {
    const unsigned m = code - (code > escape ? 1u : 0u);
    const unsigned distanceCode = m & 3;
    if (distanceCode == 3) return {};
    const unsigned extraLength = (m >> 2) & 1;
    // The length's extra byte is added without a branch: whether a token
    // has one follows no pattern a predictor could learn.
    const std::size_t extraMask = 0 - static_cast<std::size_t>(extraLength);
    const std::size_t length = (m >> 3) + 4 + ((static_cast<std::size_t>(token[2]) << 5) & extraMask);
    const std::uint32_t distanceMask = (1u << (8 * distanceCode + 8)) - 1u;
    const std::size_t distance = (LoadU32(token + 2 + extraLength) & distanceMask) + 1;
    if (distance > written || length > room) return {};
    return {3 + extraLength + distanceCode, length, distance};
}

// Copies a checked match to `out`, wide where the room allows.
[[gnu::always_inline]] inline void CopyMatch(Byte* out, const MatchToken& match, std::size_t room) {
    if (room >= kWideMatchRoom && room - match.length >= 16)
        CopyMatchWide(out, match.distance, match.length);
    else
        CopyMatchExact(out, match.distance, match.length);
}

// The bulk of a block, while 128 bytes of code and 80 bytes of output remain.
// The literals before the next token are counted from the window's escape
// bits, and the next token's place is looked up in the window, so the place
// of each token depends only on the one before it through a shift, a bit
// count and a load, without a branch on whether literals lie between them.
// Bytes inside tokens (distances, lengths) that equal the escape are stepped
// over, never looked up. Answers false for a malformed token.
[[gnu::always_inline]] inline bool ExpandWideBody(Expansion& x) {
    // The window slides by a fixed step, so the next one is worked out while
    // this one is read: its loads do not wait for the place of a token.
    // Reading it takes 48 + 65 bytes of code past the window's start.
    constexpr std::ptrdiff_t kCodeSlack = 128;
    constexpr unsigned kStep = 48;
    const Byte escape = x.escape;
    const Byte* const inEnd = x.inEnd;
    Byte* const output = x.output;
    Byte* const outEnd = x.outEnd;
    Byte* out = x.out;
    const Byte* base = x.in;
    if (inEnd - base < kCodeSlack) return true;
    CodeWindow windows[2];
    CodeWindow* w = &windows[0];
    CodeWindow* next = &windows[1];
    std::uint64_t escapes = LoadCodeWindow(base, escape, *w);
    std::uint64_t nextEscapes = LoadCodeWindow(base + kStep, escape, *next);
    unsigned pos = 0;
    bool ok = true;
    for (;;) {
        if (pos >= kStep) {
            base += kStep;
            pos -= kStep;
            if (inEnd - base < kCodeSlack) break;
            std::swap(w, next);
            escapes = nextEscapes;
            nextEscapes = LoadCodeWindow(base + kStep, escape, *next);
        }
        if (outEnd - out < static_cast<std::ptrdiff_t>(kWideMatchRoom)) break;
        // Literals up to the next escape, 16 at most per step.
        const auto escapeAt = static_cast<unsigned>(__builtin_ctzll(escapes & (~0ull << pos)));
        const unsigned literals = escapeAt - pos;
        Copy16(out, base + pos);
        if (literals >= 16) {
            out += 16;
            pos += 16;
            continue;
        }
        out += literals;
        // What is left once the literals are in: every wide copy below fits
        // in at least 65 bytes, and in length + 16.
        const auto room = static_cast<std::size_t>(outEnd - out);
        const unsigned m = w->codes[escapeAt];
        const Byte* const token = base + escapeAt;
        pos = w->ends[escapeAt];
        if (__builtin_expect((m & 3) == 3, 0)) {
            if (m != kEscapedEscape) {
                ok = false;
                break;
            }
            *out++ = escape;
            continue;
        }
        // The length's extra byte is added without a branch: whether a
        // token has one follows no pattern a predictor could learn.
        const unsigned extraLength = (m >> 2) & 1;
        const std::size_t extraMask = 0 - static_cast<std::size_t>(extraLength);
        const std::size_t length = (m >> 3) + 4 + ((static_cast<std::size_t>(token[2]) << 5) & extraMask);
        const std::uint32_t distanceMask = (1u << (8 * (m & 3) + 8)) - 1u;
        const std::size_t distance = (LoadU32(token + 2 + extraLength) & distanceMask) + 1;
        const auto written = static_cast<std::size_t>(out - output);
        if (__builtin_expect(distance > written || length + 16 > room, 0)) {
            if (distance > written || length > room) {
                ok = false;
                break;
            }
            CopyMatchExact(out, distance, length);
        } else {
            CopyMatchWide(out, distance, length);
        }
        out += length;
    }
    x.in = base + pos;
    x.out = out;
    return ok;
}

bool ExpandWidePortable(Expansion& x) { return ExpandWideBody(x); }

#if defined(__x86_64__)
#define MORVEL_ARCHIVE_BMI 1
[[gnu::target("bmi,bmi2")]] bool ExpandWideBmi(Expansion& x) { return ExpandWideBody(x); }
#else
#define MORVEL_ARCHIVE_BMI 0
bool ExpandWideBmi(Expansion& x) { return ExpandWideBody(x); }
#endif

bool ProcessorHasBmi() {
    if (!MORVEL_ARCHIVE_BMI || !PlatformHasCpuid()) return false;
    unsigned registers[4];
    PlatformCpuid(7, 0, registers);
    constexpr unsigned kBmi1 = 1u << 3, kBmi2 = 1u << 8;  // leaf 7, EBX
    return (registers[1] & (kBmi1 | kBmi2)) == (kBmi1 | kBmi2);
}

std::atomic<int>& ActiveForm() {
    static std::atomic<int> form{static_cast<int>(
        IsArchiveExpandFormAvailable(ArchiveExpandForm::BitManipulation) ? ArchiveExpandForm::BitManipulation
                                                                         : ArchiveExpandForm::Portable)};
    return form;
}

bool ExpandWide(Expansion& x) {
    return ActiveArchiveExpandForm() == ArchiveExpandForm::BitManipulation ? ExpandWideBmi(x)
                                                                           : ExpandWidePortable(x);
}

}  // namespace

bool IsArchiveExpandFormAvailable(ArchiveExpandForm form) {
    if (form == ArchiveExpandForm::Portable) return true;
    static const bool bmi = ProcessorHasBmi();
    return bmi;
}

bool SetArchiveExpandForm(ArchiveExpandForm form) {
    if (!IsArchiveExpandFormAvailable(form)) return false;
    ActiveForm().store(static_cast<int>(form), std::memory_order_relaxed);
    return true;
}

ArchiveExpandForm ActiveArchiveExpandForm() {
    return static_cast<ArchiveExpandForm>(ActiveForm().load(std::memory_order_relaxed));
}

long long ExpandArchiveData(const std::uint8_t* block, std::uint32_t blockBytes, std::uint8_t* output) {
    if (blockBytes < ARCHIVE_COMPRESSED_HEADER_BYTES) return -1;
    std::uint32_t expanded = LoadU32(block);
    std::uint32_t size = LoadU32(block + 4);
    if (size < ARCHIVE_COMPRESSED_HEADER_BYTES || size > blockBytes) return -1;
    if (!output) return expanded;

    Expansion x{
        block + ARCHIVE_COMPRESSED_HEADER_BYTES, block + size, output, output, output + expanded, block[8]};
    if (!ExpandWide(x)) return -1;

    // The rest, checked byte by byte.
    const Byte* in = x.in;
    const Byte* const inEnd = x.inEnd;
    const Byte escape = x.escape;
    while (in < inEnd) {
        if (*in != escape) {
            const Byte* stop = in + 1;
            while (stop < inEnd && *stop != escape) ++stop;
            std::size_t n = static_cast<std::size_t>(stop - in);
            if (n > static_cast<std::size_t>(x.outEnd - x.out)) return -1;
            std::memcpy(x.out, in, n);
            x.out += n;
            in = stop;
            continue;
        }
        if (inEnd - in < 2) return -1;
        const unsigned code = in[1];
        if (code == escape) {
            if (x.out == x.outEnd) return -1;
            *x.out++ = escape;
            in += 2;
            continue;
        }
        // Whether the token's bytes are all there, before it is read.
        const unsigned m = code - (code > escape ? 1u : 0u);
        if ((m & 3) == 3) return -1;
        const std::ptrdiff_t tokenBytes = 3 + ((m >> 2) & 1) + (m & 3);
        if (inEnd - in < tokenBytes) return -1;
        Byte copy[8] = {};  // LoadU32 of the distance may look past the token's end
        std::memcpy(copy, in, static_cast<std::size_t>(tokenBytes));
        const auto room = static_cast<std::size_t>(x.outEnd - x.out);
        const MatchToken match =
            ReadMatchToken(copy, code, escape, static_cast<std::size_t>(x.out - x.output), room);
        if (match.size == 0) return -1;
        CopyMatch(x.out, match, room);
        x.out += match.length;
        in += tokenBytes;
    }
    return x.out == x.outEnd ? static_cast<long long>(expanded) : -1;
}
