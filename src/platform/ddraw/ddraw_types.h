// The DirectDraw pixel-format record, as the engine reads and fills it when it
// describes screen, surface and texture formats. Records only, no calls.
#pragma once

#include "platform/kernel/win32.h"

constexpr DWORD DDPF_ALPHAPIXELS = 0x00000001;
constexpr DWORD DDPF_ALPHA = 0x00000002;
constexpr DWORD DDPF_FOURCC = 0x00000004;
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x00000020;
constexpr DWORD DDPF_RGB = 0x00000040;
constexpr DWORD DDPF_ZBUFFER = 0x00000400;
constexpr DWORD DDPF_LUMINANCE = 0x00020000;
constexpr DWORD DDPF_BUMPLUMINANCE = 0x00040000;
constexpr DWORD DDPF_BUMPDUDV = 0x00080000;

// A four-character code as DirectDraw stores it: the first character in the
// lowest byte.
constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<unsigned char>(a)) |
           static_cast<DWORD>(static_cast<unsigned char>(b)) << 8 |
           static_cast<DWORD>(static_cast<unsigned char>(c)) << 16 |
           static_cast<DWORD>(static_cast<unsigned char>(d)) << 24;
}

// 32 bytes: size, flags, four-character code, bit count, then the red, green,
// blue and alpha masks. A depth format keeps its bit depth where a colour
// format keeps its bit count, and its depth mask in the green mask's place.
struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwZBufferBitDepth;
    };
    DWORD dwRBitMask;
    union {
        DWORD dwGBitMask;
        DWORD dwZBitMask;
    };
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT is 32 bytes");

// An RGB layout from its masks; an alpha mask adds the alpha flag.
inline DDPIXELFORMAT MakeRgbPixelFormat(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD alphaMask = 0) {
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_RGB | (alphaMask ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBBitCount = bits;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    f.dwRGBAlphaBitMask = alphaMask;
    return f;
}
// The same record without the alpha flag, whatever the alpha mask: the
// layouts the software renderer describes and MakeRGBPixelFormat hands out.
inline DDPIXELFORMAT MakeRgbPixelFormatNoAlphaFlag(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD alphaMask) {
    DDPIXELFORMAT f = MakeRgbPixelFormat(bits, r, g, b, alphaMask);
    f.dwFlags = DDPF_RGB;
    return f;
}
