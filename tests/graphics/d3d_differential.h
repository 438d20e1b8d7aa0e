// The device's back screen against a software image of the same size: both
// painted with one background, drawn on by the two paths, then compared
// channel by channel where both drew, counting the pixels only one drew.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/d3d/d3d_device.h"
#include "graphics/graph/memimg_context.h"
#include "graphics/screen/screen.h"
#include "softrender/draw/memimg.h"

namespace d3d_test {

class DifferentialCanvas {
public:
    ~DifferentialCanvas() { Release(); }
    // Before the engine ends, which owns the image's memory.
    void Release() {
        if (IsMemImgValid(&soft)) ReleaseMemImg(&soft);
    }
    static uint32_t Background(int x, int y) {
        return uint32_t((x * 3) & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | 0x40;
    }
    // False when the back screen or the software image cannot be had.
    bool PaintBoth() {
        if (!IsMemImgValid(&soft) && CreateMemImgForScreen(&soft, kWidth, kHeight, -1, 32) != 0) return false;
        return ForEachPixel([&](uint32_t& device, uint32_t& software, int x, int y) {
            device = software = Background(x, y);
        });
    }
    // One colour under both (for pictures compared at different places).
    bool PaintFlat(uint32_t colour) {
        if (!IsMemImgValid(&soft) && CreateMemImgForScreen(&soft, kWidth, kHeight, -1, 32) != 0) return false;
        return ForEachPixel(
            [&](uint32_t& device, uint32_t& software, int, int) { device = software = colour; });
    }
    // The largest channel difference where both drew (and where), and how
    // many pixels only one of the two drew.
    int Compare(std::string* where, int* onlyOne) {
        G_D3D_FlushAndEndScene();
        int worst = 0;
        *onlyOne = 0;
        ForEachPixel([&](uint32_t& device, uint32_t& software, int x, int y) {
            const uint32_t a = device & 0xFFFFFF, b = software & 0xFFFFFF;
            const bool deviceDrew = a != Background(x, y), softwareDrew = b != Background(x, y);
            if (deviceDrew != softwareDrew) {
                if (++*onlyOne == 1) *where = "only one drew " + std::to_string(x) + "," + std::to_string(y);
                return;
            }
            for (int shift : {0, 8, 16}) {
                const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                if (d > worst) worst = d, *where = std::to_string(x) + "," + std::to_string(y);
            }
        });
        return worst;
    }
    // Both pictures, row by row (colour channels only), for comparisons
    // that allow for a known difference.
    bool Read(std::vector<uint32_t>* device, std::vector<uint32_t>* software) {
        G_D3D_FlushAndEndScene();
        device->assign(size_t(kWidth) * kHeight, 0);
        software->assign(size_t(kWidth) * kHeight, 0);
        return ForEachPixel([&](uint32_t& d, uint32_t& s, int x, int y) {
            (*device)[size_t(y) * kWidth + x] = d & 0xFFFFFF;
            (*software)[size_t(y) * kWidth + x] = s & 0xFFFFFF;
        });
    }
    MEMIMG soft{};
    static constexpr int kWidth = 640, kHeight = 480;

private:
    template <class F>
    bool ForEachPixel(F f) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        IDirectDrawSurface7* back = GetBackBufferSurface();
        if (!back || back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return false;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                f(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch)[x],
                  reinterpret_cast<uint32_t*>(soft.Pixels + y * soft.Base->Pitch)[x], x, y);
        back->Unlock(nullptr);
        return true;
    }
};

}  // namespace d3d_test
