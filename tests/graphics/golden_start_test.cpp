// Whole start-ups and shutdowns compared with golden Log.txt files (Shift-JIS,
// CR LF). Time prefixes and what differs from machine to machine (processor,
// memory) are masked. MORVEL_UPDATE_GOLDEN=1 rewrites the golden files.
#include <filesystem>

#include "screen_fixture.h"

namespace {

using screen_test::ScreenTest;

std::string GoldenPath(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path() / "golden" / name).string();
}

// Lines whose values belong to the machine keep only their label, and so do
// the measurements that depend on where in a frame the start-up began (they
// are checked by themselves elsewhere).
const char* const kMachineLabels[] = {
    "\tＣＰＵ動作速度：", "\tＣＰＵベンダ：",          "\tＣＰＵ名：", "メモリ総量:",
    "精度結果 更新回数 ", "１フレーム当たりの時間は ", "\tTri",        "BitBlt:"};

std::string Masked(const std::string& log) {
    std::string out;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find("\r\n", start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos && colon > 0 && line.find_first_not_of("-0123456789") == colon)
            line = "T:" + line.substr(colon + 1);
        for (const char* label : kMachineLabels) {
            std::size_t at = line.find(label);
            if (at != std::string::npos) line = line.substr(0, at + std::strlen(label)) + "*";
        }
        out += line + "\r\n";
        start = end + 2;
    }
    return out;
}

void CompareWithGolden(const char* name, const std::string& log) {
    const std::string masked = Masked(log);
    const char* update = std::getenv("MORVEL_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0) {
        std::ofstream(GoldenPath(name), std::ios::binary) << masked;
        return;
    }
    const std::string golden = ScreenTest::ReadFile(GoldenPath(name));
    ASSERT_FALSE(golden.empty()) << GoldenPath(name);
    EXPECT_EQ(masked, golden);
}

// The program's own configuration: window mode, 640 x 480 x 32 at 60 Hz.
// Direct3D is missing, so the hardware start fails and graphics come up
// again in software mode.
TEST_F(ScreenTest, WindowModeStartAndStopMatchGoldenLog) {
    ASSERT_EQ(Start(true), 0);
    ASSERT_EQ(ShutdownEngine(), 0);
    CompareWithGolden("window_start_stop.txt", ReadFile("Log.txt"));
}

// Full screen in hardware mode (Direct3D's stand-in starts): flip chain,
// work surfaces, Z buffer, copy and frame timing.
TEST_F(ScreenTest, FullScreenHardwareStartAndStopMatchGoldenLog) {
    ASSERT_EQ(Start(false, 640, 480, 16, 60, true), 0);
    ASSERT_EQ(ShutdownEngine(), 0);
    CompareWithGolden("fullscreen_hardware_start_stop.txt", ReadFile("Log.txt"));
}

// Window mode in hardware mode with the Direct3D device: the device, the Z
// and texture formats and their report, and the end of the Direct3D side.
TEST_F(ScreenTest, WindowModeDirect3DStartAndStopMatchGoldenLog) {
    direct3DMode_ = D3D_START_DEVICE;
    ASSERT_EQ(Start(true, 640, 480, 32, 60, true), 0);
    ASSERT_EQ(ShutdownEngine(), 0);
    CompareWithGolden("window_direct3d_start_stop.txt", ReadFile("Log.txt"));
}

}  // namespace
