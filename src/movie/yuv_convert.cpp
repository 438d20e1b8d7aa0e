/*
 * Converts decoded Y, U and V planes into 32-bit BGRA pixels, or copies them into planar and
 * packed YUV surface layouts. BuildYuvToRgbTables must fill the shared tables before
 * ConvertYuv420ToBgra runs, because that path reads its coefficients only from them.
 * ConvertYuvToBgra uses that integer path only when both chroma planes are exactly half the luma
 * size in each direction, and a per-pixel floating-point path for any other layout. Both paths
 * write at most the smaller of the target size and the plane size. The tables hold the floating
 * path's coefficients in fixed point, scaled by 16384.
 */
#include "movie/yuv_convert.h"

#include <algorithm>
#include <cstring>

#include "movie/theora_decoder.h"
#include "system/services/text.h"

YuvToRgbTablesState YuvToRgbTables;

int BuildYuvToRgbTables() {
    YuvToRgbTablesState& t = YuvToRgbTables;
    // The clamp store spans -512 to 767, wider than any quotient the integer path makes: sums
    // divided by 16384 run from -276 (Y 0, U 0, blue) to 534 (Y 255, U 255, blue).
    for (int i = -512; i <= 767; ++i)
        t.ClampStore[i + 512] = static_cast<std::uint8_t>(std::clamp(i, 0, 255));
    for (int i = 0; i < 256; ++i) {
        // Each entry is the floating-point coefficient times 16384: 26148/16384 ≈ 1.596 and
        // 19070/16384 ≈ 1.164, so V 255 adds 3320796 to red before the division.
        t.VToR[i] = 26148 * (i - 128);
        t.UToG[i] = -6406 * (i - 128);
        t.VToG[i] = -13320 * (i - 128);
        t.UToB[i] = 33062 * (i - 128);
        t.Y[i] = 19070 * (i - 16);
    }
    return 0;
}

// Odd sizes fail this test: a 321-pixel row with 161 chroma samples goes to the float path.
bool IsYuv420(const YuvPlanes& p) { return p.YWidth == 2 * p.UVWidth && p.YHeight == 2 * p.UVHeight; }

void ConvertYuvToBgra(const YuvPlanes& planes, std::uint8_t* dest, int pitch, int width, int height) {
    if (IsYuv420(planes))
        ConvertYuv420ToBgra(planes, dest, pitch, width, height);
    else
        ConvertYuvToBgraFloat(planes, dest, pitch, width, height);
}

namespace {

// One pixel of the integer path. The division truncates toward zero, as the
// tables' fixed point demands; no rounding term.
inline void StoreTablePixel(std::uint8_t* out, int yTerm, int r, int g, int b) {
    const std::uint8_t* clamp = YuvToRgbTables.Clamp();
    // B, G, R, 255 in memory order (a little-endian word), written at once.
    const std::uint32_t pixel = clamp[(yTerm + b) / 16384] | std::uint32_t{clamp[(yTerm + g) / 16384]} << 8 |
                                std::uint32_t{clamp[(yTerm + r) / 16384]} << 16 | 0xFF000000u;
    std::memcpy(out, &pixel, 4);
}

// For example, -0.7 gives 0, 255.9 gives 255 and 300 gives 255.
inline std::uint8_t LimitChannel(double value) {
    // Truncation toward zero first, then the limit by comparison.
    if (!(value > -1.0)) return 0;  // also NaN
    if (value >= 256.0) return 255;
    const int v = static_cast<int>(value);
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

void ConvertYuv420ToBgra(const YuvPlanes& p, std::uint8_t* dest, int pitch, int width, int height) {
    const YuvToRgbTablesState& t = YuvToRgbTables;
    const Yuv420RowsFn vectorRows = Yuv420VectorRows(ActivePixelVectorForm());
    const int w = std::min(width, p.YWidth), h = std::min(height, p.YHeight);
    for (int j = 0; 2 * j < h; ++j) {
        const std::uint8_t* y0 = p.Y + static_cast<std::ptrdiff_t>(2 * j) * p.YStride;
        const std::uint8_t* y1 = y0 + p.YStride;
        const std::uint8_t* u = p.U + static_cast<std::ptrdiff_t>(j) * p.UVStride;
        const std::uint8_t* v = p.V + static_cast<std::ptrdiff_t>(j) * p.UVStride;
        std::uint8_t* d0 = dest + static_cast<std::ptrdiff_t>(2 * j) * pitch;
        std::uint8_t* d1 = d0 + pitch;
        // When the height is odd, the last pair has only its upper row, so the vector form gets y0
        // twice and no second output row.
        const bool lower = 2 * j + 1 < h;
        // The vector form takes the row pair's whole steps, the tables the rest.
        const int done = vectorRows ? vectorRows(y0, lower ? y1 : y0, u, v, d0, lower ? d1 : nullptr, w) : 0;
        // Each step covers one chroma sample and the 2x2 block of pixels sharing it, which is 8
        // bytes per output row. Starting at done/2 resumes at the chroma sample of the first pixel
        // the vector form left.
        for (int i = done / 2; 2 * i < w; ++i) {
            const int r = t.VToR[v[i]], g = t.UToG[u[i]] + t.VToG[v[i]], b = t.UToB[u[i]];
            // False only at the last column of an odd width, where the block has no right pixel.
            const bool right = 2 * i + 1 < w;
            StoreTablePixel(d0 + 8 * i, t.Y[y0[2 * i]], r, g, b);
            if (right) StoreTablePixel(d0 + 8 * i + 4, t.Y[y0[2 * i + 1]], r, g, b);
            if (lower) {
                StoreTablePixel(d1 + 8 * i, t.Y[y1[2 * i]], r, g, b);
                if (right) StoreTablePixel(d1 + 8 * i + 4, t.Y[y1[2 * i + 1]], r, g, b);
            }
        }
    }
}

void ConvertYuvToBgraFloat(const YuvPlanes& p, std::uint8_t* dest, int pitch, int width, int height) {
    const int w = std::min(width, p.YWidth), h = std::min(height, p.YHeight);
    if (p.UVWidth <= 0 || p.UVHeight <= 0) return;
    for (int row = 0; row < h; ++row) {
        // The chroma sample whose area covers this pixel.
        const int chromaRow = static_cast<int>(static_cast<long long>(row) * p.UVHeight / p.YHeight);
        const std::uint8_t* ys = p.Y + static_cast<std::ptrdiff_t>(row) * p.YStride;
        const std::uint8_t* us = p.U + static_cast<std::ptrdiff_t>(chromaRow) * p.UVStride;
        const std::uint8_t* vs = p.V + static_cast<std::ptrdiff_t>(chromaRow) * p.UVStride;
        std::uint8_t* out = dest + static_cast<std::ptrdiff_t>(row) * pitch;
        for (int x = 0; x < w; ++x) {
            const int cx = static_cast<int>(static_cast<long long>(x) * p.UVWidth / p.YWidth);
            const int y = ys[x] - 16, u = us[cx] - 128, v = vs[cx] - 128;
            const float yTerm = static_cast<float>(y) * 1.164f;
            // Each constant is rounded to float and then widened to double, so the exact values
            // used are the float ones, not the decimals as written.
            const double r = static_cast<double>(yTerm) + static_cast<double>(1.596f) * v;
            const double g = (static_cast<double>(yTerm) - static_cast<double>(0.391f) * u) -
                             static_cast<double>(0.813f) * v;
            const double b = static_cast<double>(yTerm) + static_cast<double>(2.018f) * u;
            out[4 * x + 0] = LimitChannel(b);
            out[4 * x + 1] = LimitChannel(g);
            out[4 * x + 2] = LimitChannel(r);
            out[4 * x + 3] = 255;
        }
    }
}

void CopyYuvToSurface(const YuvPlanes& p, DWORD fourCC, std::uint8_t* dest, int pitch) {
    // Any layout other than 4:2:0, and any FourCC other than YV12, YUY2 or UYVY, leaves dest
    // untouched.
    if (!IsYuv420(p)) return;
    if (fourCC == FOURCC_YV12) {
        std::uint8_t* d = dest;
        for (int row = 0; row < p.YHeight; ++row, d += pitch)
            CopyBytes(d, p.Y + static_cast<std::ptrdiff_t>(row) * p.YStride,
                      static_cast<std::size_t>(p.YWidth));
        // The chroma planes follow the luma plane directly, V before U, with each row at half the
        // pitch. Bytes past each row's width are left as they were.
        const int half = pitch / 2;
        for (const std::uint8_t* plane : {p.V, p.U})
            for (int row = 0; row < p.UVHeight; ++row, d += half)
                CopyBytes(d, plane + static_cast<std::ptrdiff_t>(row) * p.UVStride,
                          static_cast<std::size_t>(p.UVWidth));
        return;
    }
    if (fourCC != FOURCC_YUY2 && fourCC != FOURCC_UYVY) return;
    // Byte positions of Y(2i), U, Y(2i+1), V within each 4-byte pixel pair.
    const bool yuy2 = fourCC == FOURCC_YUY2;
    const int y0At = yuy2 ? 0 : 1, uAt = yuy2 ? 1 : 0, y1At = yuy2 ? 2 : 3, vAt = yuy2 ? 3 : 2;
    // Both halvings are exact because the 4:2:0 check passed, and each chroma row serves two
    // output rows.
    for (int j = 0; j < p.YHeight / 2; ++j) {
        const std::uint8_t* u = p.U + static_cast<std::ptrdiff_t>(j) * p.UVStride;
        const std::uint8_t* v = p.V + static_cast<std::ptrdiff_t>(j) * p.UVStride;
        for (int half = 0; half < 2; ++half) {
            const std::uint8_t* y = p.Y + static_cast<std::ptrdiff_t>(2 * j + half) * p.YStride;
            std::uint8_t* d = dest + static_cast<std::ptrdiff_t>(2 * j + half) * pitch;
            for (int i = 0; i < p.YWidth / 2; ++i, d += 4) {
                d[y0At] = y[2 * i];
                d[uAt] = u[i];
                d[y1At] = y[2 * i + 1];
                d[vAt] = v[i];
            }
        }
    }
}
