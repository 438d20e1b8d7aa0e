// Engine start-ups in hardware mode with the Direct3D device, a driver
// profile of the test's choosing, and the device's call record.
#pragma once

#include <string>
#include <vector>

#include "graphics/d3d/d3d_device.h"
#include "platform/d3d/d3d.h"
#include "screen_fixture.h"

namespace d3d_test {

class Direct3DScreenTest : public screen_test::ScreenTest {
public:
    void SetUp() override {
        ScreenTest::SetUp();
        direct3DMode_ = D3D_START_DEVICE;
        d3dProfile_ = PlatformDefaultDirect3DProfile();
        PlatformSetDirect3DProfile(&d3dProfile_);
    }
    void TearDown() override {
        ScreenTest::TearDown();
        PlatformSetDirect3DProfile(nullptr);
        PlatformSetDirect3DCallRecording(false);
        PlatformClearDirect3DCalls();
    }

    // A hardware start in window mode (or full screen) at the given depth.
    int StartHardware(bool windowMode = true, int bits = 32) {
        PlatformSetDirect3DProfile(&d3dProfile_);
        return Start(windowMode, 640, 480, bits, 60, true);
    }

    static void Record() {
        PlatformClearDirect3DCalls();
        PlatformSetDirect3DCallRecording(true);
    }
    static std::vector<std::string> DeviceCalls() {
        std::vector<std::string> calls;
        for (int i = 0; i < PlatformDirect3DCallCount(); ++i) calls.emplace_back(PlatformDirect3DCall(i));
        return calls;
    }
    static int CountCalls(const std::string& prefix) {
        int n = 0;
        for (const std::string& call : DeviceCalls()) n += call.rfind(prefix, 0) == 0;
        return n;
    }
    static D3DDeviceData& Current() { return D3D.Devices[D3D.CurrentDevice]; }

    PlatformDirect3DProfile d3dProfile_{};
};

}  // namespace d3d_test
