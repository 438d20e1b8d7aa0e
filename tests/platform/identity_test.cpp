/*
 * Checks what the emulated system reports about itself. It must report OEM code page 932 and
 * version 5.1 on the NT platform. Memory figures must fit in 32 bits, and the program's own module
 * must be found. Debug output goes to stderr only when MORVEL_DEBUG_OUTPUT is set, converted to
 * UTF-8. The cpuid and time-stamp counter helpers are checked too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/kernel/win32.h"

TEST(Identity, CodePageIsJapanese) { EXPECT_EQ(GetOEMCP(), 932u); }

TEST(Identity, VersionIsNt51) {
    OSVERSIONINFOA info;
    // Zeroing first means that only what GetVersionExA writes is judged.
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_EQ(sizeof info, 148u);  // the size callers write into the record
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    // A record size smaller than the full 148 bytes must be refused.
    info.dwOSVersionInfoSize = 20;
    EXPECT_FALSE(GetVersionExA(&info));
}

TEST(Identity, MemoryStatusFitsIn32Bits) {
    MEMORYSTATUS status;
    // Filling with 0xFF makes any field the call leaves unwritten show up as all ones. dwLength
    // must be set to the record's size.
    std::memset(&status, 0xFF, sizeof status);
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwLength, sizeof status);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    // Each of the six size fields must fit in 32 bits, whatever the host's memory.
    for (SIZE_T value : {status.dwTotalPhys, status.dwAvailPhys, status.dwTotalPageFile,
                         status.dwAvailPageFile, status.dwTotalVirtual, status.dwAvailVirtual}) {
        EXPECT_LE(value, 0xFFFFFFFFu);
    }
    EXPECT_GT(status.dwTotalPhys, 0u);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
}

TEST(Identity, ModuleOfTheProgram) {
    // A null name asks for the program's own module. A name that is not loaded must give null.
    HMODULE module = GetModuleHandleA(nullptr);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
}

TEST(DebugOutput, SilentUnlessAskedFor) {
    // Output is switched off first, so the setting inherited from the runner's environment does
    // not matter.
    unsetenv("MORVEL_DEBUG_OUTPUT");
    testing::internal::CaptureStderr();
    OutputDebugStringA("hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    setenv("MORVEL_DEBUG_OUTPUT", "1", 1);
    testing::internal::CaptureStderr();
    OutputDebugStringA("\x83\x5C\x83\x74\x83\x67 ok\n");  // Shift-JIS in, UTF-8 out
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88 ok\n");
    // The variable is cleared again, so later tests see output switched off.
    unsetenv("MORVEL_DEBUG_OUTPUT");
}

TEST(Processor, CpuidAndTimeStampCounter) {
    unsigned registers[4];
    // Leaf 0 is queried on every target. The register checks below run only on x86-64.
    PlatformCpuid(0, 0, registers);
#if defined(__x86_64__)
    EXPECT_TRUE(PlatformHasCpuid());
    EXPECT_GE(registers[0], 1u);  // at least leaf 1 exists
    PlatformCpuid(1, 0, registers);
    EXPECT_TRUE(registers[3] & (1u << 23));   // every x86-64 processor has MMX
    PlatformCpuid(0x7FFFFFFF, 0, registers);  // beyond the highest leaf
    // For a leaf past the highest, all four registers must come back zero.
    EXPECT_EQ(registers[0] | registers[1] | registers[2] | registers[3], 0u);
#endif
    const std::uint64_t first = PlatformReadTimeStampCounter();
    const std::uint64_t second = PlatformReadTimeStampCounter();
    // Two reads in a row must never go backwards.
    EXPECT_GE(second, first);
}
