// One session of logging, formatting and tracked allocation, compared with a
// golden Log.txt (Shift-JIS, CR LF) after masking what changes between runs:
// the time prefixes and the block addresses.
#include "log_fixture.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "system/services/memory.h"

namespace {
// The golden files sit beside this source.
std::string GoldenPath(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path() / "golden" / name).string();
}

std::string Masked(const std::string& log) {
    return MaskAfter(MaskLineTimes(log), "addr:", "0123456789abcdef", "ADDR");
}
}  // namespace

TEST_F(LogTest, SessionMatchesGoldenFile) {
    TrackedMemory.IdCounter = 100;
    WriteLog("テストを開始します\n");
    WriteLog("外側の処理を開始します\n");
    IncreaseLogIndent();
    FakeClock::Now += 10;
    WriteLogFormat("値 %d と %s、割合 %.1f%%", 7, "文字", 12.5);
    WriteLog("内側の処理... ");
    IncreaseLogIndent();
    FakeClock::Now += 10;
    WriteLog("成功\n");
    WriteLog("二行の\n文字列\n");
    DecreaseLogIndent();
    DecreaseLogIndent();
    WriteLog("外側の処理... 完了\n");

    void* freed = TrackedAlloc(32, "session.cpp", 10);
    void* leaked = TrackedAlloc(5, "golden_log_test.cpp", 20);
    std::memcpy(leaked, "Leak\xff", 5);
    TrackedFree(freed);
    FakeClock::Now += 10;
    DumpMemoryAllocations();
    TrackedFree(leaked);

    const std::string golden = ReadFile(GoldenPath("session_log.txt"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(Masked(ReadLog()), golden);
}
