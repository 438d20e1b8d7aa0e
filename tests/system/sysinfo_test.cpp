/*
 * Tests for the system report. The report reads the OS version, CPUID leaves, a tick counter and a
 * timer through a table of function pointers. FakeMachine serves these from static tables, so each
 * case is set up by filling leaves and a version before calling Report. The report writes global
 * results that later queries return: the MMX flag, the clock state in MicroClock, the OS text and
 * the Windows version code. The fixture therefore saves and restores MicroClock. The Windows
 * version code is not reset, so case order matters.
 */
#include "log_fixture.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "system/services/sysinfo.h"

namespace {
// A processor described as a table of CPUID leaves.
struct FakeMachine {
    // Each leaf maps to the registers EAX, EBX, ECX and EDX, in that order.
    static inline std::map<unsigned, std::array<unsigned, 4>> Leaves;
    static inline OSVERSIONINFOA Version;
    static inline std::uint64_t Tsc;
    static inline DWORD Now;

    // The subleaf is ignored, and a leaf missing from the table reads as four zeros.
    static void Cpuid(unsigned leaf, unsigned, unsigned registers[4]) {
        const auto it = Leaves.find(leaf);
        for (int i = 0; i < 4; ++i) registers[i] = it == Leaves.end() ? 0 : it->second[i];
    }
    static BOOL GetVersion(OSVERSIONINFOA* info) {
        *info = Version;
        return TRUE;
    }
    // Every reading of the counter advances it by half the difference, so
    // the measurement sees exactly `difference` ticks between its two reads.
    static inline std::uint64_t Difference;
    // The first read returns 1000 and each read adds Difference. With 299500000, the report
    // derives 2995000000 ticks per second, ten times the difference.
    static std::uint64_t ReadTsc() {
        const std::uint64_t value = Tsc;
        Tsc += Difference;
        return value;
    }
    // Each call moves the fake time forward by 30 before returning it, so a timed wait ends after
    // a few calls.
    static DWORD TimeGetTime() { return Now += 30; }
};

// Packs four characters in memory order, as CPUID returns them in a register.
unsigned Text4(const char* text) {
    unsigned value;
    std::memcpy(&value, text, 4);
    return value;
}

void SetVendorAndBrand(const char* vendor, const char* brand) {
    // CPUID returns the vendor in EBX, EDX, ECX order, so the middle four characters go in the
    // fourth slot.
    FakeMachine::Leaves[0] = {13, Text4(vendor), Text4(vendor + 8), Text4(vendor + 4)};
    if (brand == nullptr) {
        // A highest extended leaf of 0x80000001 lies below the brand leaves, so the report shows
        // no brand.
        FakeMachine::Leaves[0x80000000u] = {0x80000001u, 0, 0, 0};
        return;
    }
    FakeMachine::Leaves[0x80000000u] = {0x80000008u, 0, 0, 0};
    // The brand is zero-padded to 48 bytes and split 16 bytes per leaf over 0x80000002 to
    // 0x80000004.
    char padded[48] = {};
    std::memcpy(padded, brand, std::strlen(brand));
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        std::array<unsigned, 4> r;
        std::memcpy(r.data(), padded + 16 * leaf, 16);
        FakeMachine::Leaves[0x80000002u + leaf] = r;
    }
}

OSVERSIONINFOA Version(DWORD platform, DWORD major, DWORD minor, DWORD build, const char* service) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwPlatformId = platform;
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    info.dwBuildNumber = build;
    std::strcpy(info.szCSDVersion, service);
    return info;
}

// CPUID leaf 1 EDX feature bits.
constexpr unsigned Tsc = 1u << 4;
constexpr unsigned Mmx = 1u << 23;
constexpr unsigned Sse = 1u << 25;
constexpr unsigned Sse2 = 1u << 26;

class SystemReportTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        EngineLog.NoTimePrefix = 1;
        FakeMachine::Leaves.clear();
        FakeMachine::Tsc = 1000;
        FakeMachine::Difference = 299500000;
        FakeMachine::Now = 0;
        FakeMachine::Version = Version(VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 3");
        savedClock = MicroClock;
    }
    void TearDown() override {
        MicroClock = savedClock;
        LogTest::TearDown();
    }
    // The indent level must return to zero after the report, or later log lines would stay
    // indented.
    std::string Report(int hasCpuid) {
        const SystemReportSources sources = {&FakeMachine::GetVersion, hasCpuid, &FakeMachine::Cpuid,
                                             &FakeMachine::ReadTsc, &FakeMachine::TimeGetTime};
        InitLogFile();
        EXPECT_EQ(OutputSystemInfoFrom(sources), 0);
        EXPECT_EQ(EngineLog.IndentLevel, 0);
        return ReadLog();
    }
    MicroClockState savedClock;
};

// The first three report lines, shared by every case that uses the fixture's default Windows XP
// version.
const std::string Head =
    "システムの情報を出力します\r\n"
    "\tＭＯＲＶＥＬライブラリ Ver2.25b\r\n"
    "\tＯＳ  WindowsXP ( Build 2600 Service Pack 3 )\r\n";
}  // namespace

TEST_F(SystemReportTest, ProcessorLevels) {
    struct Case {
        const char* name;
        int hasCpuid;
        unsigned features;
        const char* brand;
        std::string lines;
        int mmx;
    };
    // The clock line needs the TSC bit and the brand line needs the brand leaves. The SSE lines
    // appear only with MMX: SSE and SSE2 without MMX give just the no-MMX line and an MMX flag of
    // 0. Without CPUID only one processor line is written.
    const Case cases[] = {
        {"SSE2 with clock and brand", 1, Tsc | Mmx | Sse | Sse2, "Intel(R) Test CPU",
         "\tＣＰＵ動作速度：大体3.00GHz\r\n"
         "\tＭＭＸ命令を使用します\r\n\tＳＳＥ命令が使用可能です\r\n\tＳＳＥ２命令が使用可能です\r\n"
         "\tＣＰＵベンダ：GenuineIntel\r\n\tＣＰＵ名：Intel(R) Test CPU\r\n",
         1},
        {"MMX and SSE without SSE2", 1, Mmx | Sse, nullptr,
         "\tＭＭＸ命令を使用します\r\n\tＳＳＥ命令が使用可能です\r\n\tＣＰＵベンダ：GenuineIntel\r\n", 1},
        {"SSE2 without MMX stays at level 1", 1, Sse | Sse2, nullptr,
         "\tＭＭＸは使えません\r\n\tＣＰＵベンダ：GenuineIntel\r\n", 0},
        {"no CPUID", 0, 0, nullptr, "\tＣＰＵＩＤ命令は使えません\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine::Leaves.clear();
        SetVendorAndBrand("GenuineIntel", c.brand);
        FakeMachine::Leaves[1] = {0x306A9, 0, 0, c.features};
        EXPECT_EQ(Report(c.hasCpuid), Head + c.lines);
        EXPECT_EQ(GetMMXUsableFlag(), c.mmx);
        EXPECT_EQ(MicroClock.TimeStampCounterFlag, (c.features & Tsc) != 0 ? 1 : 0);
    }
    EXPECT_EQ(GetWindowsVersionCode(), WINDOWS_VERSION_XP);
    EXPECT_STREQ(GetOSDescriptionText(), "WindowsXP ( Build 2600 Service Pack 3 )");
    // The OS description text lies at the start of the report record.
    EXPECT_EQ(static_cast<void*>(GetSystemReportRecord()), static_cast<void*>(GetOSDescriptionText()));
}

TEST_F(SystemReportTest, ClockMeasurement) {
    SetVendorAndBrand("AuthenticAMD", nullptr);
    FakeMachine::Leaves[1] = {0, 0, 0, Tsc | Mmx};
    const std::string log = Report(1);
    EXPECT_NE(log.find("\tＣＰＵ動作速度：大体3.00GHz\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tＣＰＵベンダ：AuthenticAMD\r\n"), std::string::npos);
    EXPECT_EQ(MicroClock.TimeStampCounterFlag, 1);
    // TicksToMegahertz divides by 100000 with truncation: 123456789 gives 1234 and 99999 gives 0.
    // The gigahertz text is rounded to two places, so 1666 shows as 1.67.
    EXPECT_EQ(MicroClock.ProcessorTicksPerSecond, 2995000000ull);
    struct Case {
        std::uint64_t ticks;
        int megahertz;
        const char* shown;
    };
    const Case cases[] = {
        {299500000, 2995, "3.00"},
        {123456789, 1234, "1.23"},
        {99999, 0, "0.00"},
        {166666666, 1666, "1.67"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TicksToMegahertz(c.ticks), c.megahertz);
        char text[16];
        std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(MegahertzToGigahertz(c.megahertz)));
        EXPECT_STREQ(text, c.shown) << c.ticks;
    }
}

TEST_F(SystemReportTest, WindowsNamesAndCodes) {
    struct Case {
        OSVERSIONINFOA version;
        const char* description;
        int code;
    };
    // Platform 0 names Windows 3.1. Platform 1 picks 95, 98 or Me from the minor version, adding
    // OSR2 for service text C and SE for service text starting with A. Platform 2 picks from
    // major.minor. An empty service text leaves two spaces before the closing bracket.
    const Case cases[] = {
        {Version(0, 3, 10, 7, ""), "Windows3.1 ( Build 7  )", WINDOWS_VERSION_31},
        {Version(1, 4, 0, 950, "C"), "Windows95OSR2 ( Build 950 C )", WINDOWS_VERSION_95},
        {Version(1, 4, 0, 950, ""), "Windows95 ( Build 950  )", WINDOWS_VERSION_95},
        {Version(1, 4, 10, 2222, "A "), "Windows98SE ( Build 2222 A  )", WINDOWS_VERSION_98},
        {Version(1, 4, 90, 3000, ""), "WindowsMe ( Build 3000  )", WINDOWS_VERSION_ME},
        {Version(2, 3, 51, 1057, ""), "WindowsNT 3.51 ( Build 1057  )", WINDOWS_VERSION_NT31},
        {Version(2, 4, 0, 1381, "Service Pack 6"), "Windows4.0 ( Build 1381 Service Pack 6 )",
         WINDOWS_VERSION_NT40},
        {Version(2, 5, 0, 2195, ""), "Windows2000 ( Build 2195  )", WINDOWS_VERSION_2000},
        {Version(2, 6, 1, 7601, ""), "WindowsVista ( Build 7601  )", WINDOWS_VERSION_VISTA},
        // 5.2 names nothing and keeps the code from the report before (Vista).
        {Version(2, 5, 2, 3790, ""), "Windows ( Build 3790  )", WINDOWS_VERSION_VISTA},
    };
    for (const Case& c : cases) {
        FakeMachine::Version = c.version;
        const std::string log = Report(0);
        EXPECT_STREQ(GetOSDescriptionText(), c.description);
        EXPECT_EQ(GetWindowsVersionCode(), c.code) << c.description;
        EXPECT_NE(log.find(std::string("\tＯＳ  ") + c.description + "\r\n"), std::string::npos);
    }
}

// Only the OS version and CPUID come from the real machine, so the expected lines hold only where
// that version reports XP and, on x86-64, MMX and SSE2.
TEST_F(SystemReportTest, ThisMachine) {
    // The layer's identity and the real CPUID; the clock measurement runs on
    // the fake timer so it does not wait.
    const SystemReportSources sources = {&GetVersionExA, PlatformHasCpuid() ? 1 : 0, &PlatformCpuid,
                                         &FakeMachine::ReadTsc, &FakeMachine::TimeGetTime};
    OutputSystemInfoFrom(sources);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("\tＯＳ  WindowsXP ( Build "), std::string::npos) << log;
#if defined(__x86_64__)
    EXPECT_NE(log.find("\tＭＭＸ命令を使用します\r\n"), std::string::npos);
    EXPECT_NE(log.find("\tＳＳＥ２命令が使用可能です\r\n"), std::string::npos);
    EXPECT_EQ(GetMMXUsableFlag(), 1);
#endif
    EXPECT_EQ(GetWindowsVersionCode(), WINDOWS_VERSION_XP);
}
