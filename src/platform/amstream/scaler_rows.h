// Where the stream player's scaler (libswscale) may write a frame straight
// into surface memory, and where it needs rows of its own to write into.
#pragma once

namespace morvel::platform {

// The scaler's vector loops write whole groups of pixels, up to 16 wide
// (measured on libswscale 6 in each of its vector forms: at a width of 8 mod
// 16, rows of 32-, 24- and 16-bit pixels and of packed 4:2:2 run 8 pixels
// on, the last one past the surface). Its copying conversions of a packed
// source into a like layout also carry the source rows' padding into the
// gap between a row's end and the next row.
inline constexpr int SCALER_GROUP_PIXELS = 16;

// Straight into the surface only when every row is whole groups (nothing
// runs past a row's end) and the rows follow one another without a gap
// (nothing lies between them for a copy to reach). `rowBytes` is what a row
// of `width` pixels takes, `pitch` the surface's.
constexpr bool ScalerWritesStraightInto(int width, int rowBytes, int pitch) {
    return width > 0 && width % SCALER_GROUP_PIXELS == 0 && rowBytes > 0 && pitch == rowBytes;
}

}  // namespace morvel::platform
