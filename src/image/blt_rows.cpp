#include "image/blt_rows.h"

#include "system/services/sysinfo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Eight pixels per step through the compilers' portable vector types: they
// become SIMD instructions where the processor has them and plain code where
// it does not, with the same results.
using U32x8 = std::uint32_t __attribute__((vector_size(32)));
using U16x8 = std::uint16_t __attribute__((vector_size(16)));

template <class Row>
void EachRow(const BlitGeometry& g, Row row) {
    for (int y = 0; y < g.h; ++y) row(g.SrcRow(y), g.DestRow(y), g.w);
}

std::uint16_t Load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store16(std::uint8_t* p, std::uint32_t v) {
    auto s = static_cast<std::uint16_t>(v);
    std::memcpy(p, &s, 2);
}
void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

std::uint32_t Xrgb8888To565(std::uint32_t p) {
    return ((p & 0xF80000) >> 8) | ((p & 0xFC00) >> 5) | ((p & 0xF8) >> 3);
}

// Two 16-bit pixels per 32-bit word, or four per 64-bit word: the masks keep
// every lane's bits inside its lane across the one-bit shifts.
template <class Word>
Word Replicate(std::uint16_t lane) {
    Word w = 0;
    for (unsigned i = 0; i < sizeof(Word) / 2; ++i) w = static_cast<Word>(w << 16 | lane);
    return w;
}

template <class Word, class Rule>
void Convert16Words(const std::uint8_t* s, std::uint8_t* d, int w, Rule rule) {
    constexpr int lanes = sizeof(Word) / 2;
    int x = 0;
    for (; x + lanes <= w; x += lanes) {
        Word v;
        std::memcpy(&v, s + 2 * x, sizeof(Word));
        v = rule(v);
        std::memcpy(d + 2 * x, &v, sizeof(Word));
    }
    for (; x < w; ++x) Store16(d + 2 * x, static_cast<std::uint16_t>(rule(Load16(s + 2 * x))));
}

template <class Rule32, class Rule64>
void Convert16Rows(const BlitGeometry& g, Rule32 rule32, Rule64 rule64) {
    if (GetMMXUsableFlag())
        EachRow(g, [&](const std::uint8_t* s, std::uint8_t* d, int w) {
            Convert16Words<std::uint64_t>(s, d, w, rule64);
        });
    else
        EachRow(g, [&](const std::uint8_t* s, std::uint8_t* d, int w) {
            Convert16Words<std::uint32_t>(s, d, w, rule32);
        });
}

template <class Word>
auto Rgb565To1555Rule() {
    const Word high = Replicate<Word>(0xFFC0), low = Replicate<Word>(0x001F);
    return [=](Word p) -> Word { return static_cast<Word>(((p & high) >> 1) | (p & low)); };
}

template <class Word>
auto Xrgb1555To565Rule() {
    const Word high = Replicate<Word>(0x7FE0), low = Replicate<Word>(0x003F);
    return [=](Word p) -> Word { return static_cast<Word>(((p & high) << 1) | (p & low)); };
}

}  // namespace

#if defined(__SSE2__)
// Eight pixels per step. One multiply-add places blue (x 4) and red
// (x 8192) five bits above their final places, where masked green already
// is; shifting left 11 and arithmetically right 16 then drops those five bits
// and sign-extends, so the saturating signed pack keeps every value.
static int Xrgb8888ToRgb565Sse2(const std::uint8_t* s, std::uint8_t* d, int w) {
    const __m128i redBlue = _mm_set1_epi32(0x00F800F8), green = _mm_set1_epi32(0xFC00),
                  weights = _mm_set1_epi32(0x20000004);
    auto pack = [&](__m128i p) {
        __m128i v = _mm_or_si128(_mm_madd_epi16(_mm_and_si128(p, redBlue), weights), _mm_and_si128(p, green));
        return _mm_srai_epi32(_mm_slli_epi32(v, 11), 16);
    };
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16));
        __m128i out = _mm_packs_epi32(pack(a), pack(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * x), out);
    }
    return x;
}
#endif

void ConvertRowsXrgb8888ToRgb565(const BlitGeometry& g) {
    EachRow(g, [](const std::uint8_t* s, std::uint8_t* d, int w) {
        int x = 0;
#if defined(__SSE2__)
        x = Xrgb8888ToRgb565Sse2(s, d, w);
#endif
        for (; x + 8 <= w; x += 8) {
            U32x8 p;
            std::memcpy(&p, s + 4 * x, sizeof(p));
            U32x8 v = ((p & 0xF80000) >> 8) | ((p & 0xFC00) >> 5) | ((p & 0xF8) >> 3);
            U16x8 out = __builtin_convertvector(v, U16x8);
            std::memcpy(d + 2 * x, &out, sizeof(out));
        }
        for (; x < w; ++x) Store16(d + 2 * x, Xrgb8888To565(Load32(s + 4 * x)));
    });
}

void ConvertRowsRgb565ToXrgb8888(const BlitGeometry& g) {
    EachRow(g, [](const std::uint8_t* s, std::uint8_t* d, int w) {
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            U16x8 p16;
            std::memcpy(&p16, s + 2 * x, sizeof(p16));
            U32x8 p = __builtin_convertvector(p16, U32x8);
            U32x8 v = ((p & 0xF800) << 8) | ((p & 0x07E0) << 5) | ((p & 0x001F) << 3);
            std::memcpy(d + 4 * x, &v, sizeof(v));
        }
        for (; x < w; ++x) Store32(d + 4 * x, Rgb565ToXrgbBits(Load16(s + 2 * x)));
    });
}

void ConvertRowsRgb565ToXrgb1555(const BlitGeometry& g) {
    Convert16Rows(g, Rgb565To1555Rule<std::uint32_t>(), Rgb565To1555Rule<std::uint64_t>());
}

void ConvertRowsXrgb1555ToRgb565(const BlitGeometry& g) {
    Convert16Rows(g, Xrgb1555To565Rule<std::uint32_t>(), Xrgb1555To565Rule<std::uint64_t>());
}
