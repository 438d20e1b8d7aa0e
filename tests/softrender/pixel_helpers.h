// Small helpers shared by the software renderer tests.
#pragma once
#include <cstdint>

// A 32-bit pixel from its bytes: blue, green, red, byte 3.
constexpr uint32_t Px32(uint32_t b, uint32_t g, uint32_t r, uint32_t x) {
    return b | g << 8 | r << 16 | x << 24;
}
// A 16-bit R5G6B5 pixel from its fields.
constexpr uint32_t Px16(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }
