/*
 * Checks the engine log through the LogTest fixture: line ends, time prefixes, indent, cutting of
 * formatted text on two-byte characters, file naming and placement. It then checks the bounded
 * formatter and the screen log's state. Most tests compare the bytes of the log file exactly. The
 * fixture's clock starts at 1000, so a prefix of 0 means a write at the opening time.
 */
#include "log_fixture.h"

#include "graphics/screen/screen_log.h"

#include <filesystem>
#include <string>

TEST_F(LogTest, LineEndsPrefixAndIndent) {
    struct Case {
        const char* name;
        int indent;
        const char* text;
        std::string expected;
    };
    // A bare line feed becomes CR LF until a CR LF is met, and the rest is then left alone. A line
    // feed after a 0x81 lead byte stays as its trail. Tabs follow only the first prefix, and their
    // counts show that InitLogFile also resets the indent.
    const Case cases[] = {
        {"two bare line feeds", 1, "one\ntwo\n", "0:\tone\r\ntwo\r\n"},
        {"first line already CR LF", 0, "a\r\nb\nc\n", "0:a\r\nb\nc\n"},
        {"conversion stops at the first CR LF", 0, "a\nb\r\nc\n", "0:a\r\nb\r\nc\n"},
        {"leading line feed", 2, "\nx\n", "0:\t\t\r\nx\r\n"},
        {"trail byte 0x0A-free two-byte text", 0, "表示\n", "0:表示\r\n"},
        {"lead byte before a line feed keeps both", 0, "a\x81\nb\n", "0:a\x81\nb\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitLogFile();
        for (int i = 0; i < c.indent; ++i) IncreaseLogIndent();
        EXPECT_EQ(WriteLog(c.text), -1);
        EXPECT_EQ(ReadLog(), c.expected);
    }
}

TEST_F(LogTest, StepAndOutcomeShareOneLine) {
    IncreaseLogIndent();
    FakeClock::Now = 1250;
    WriteLog("文字コードバッファの初期化を行います... ");
    FakeClock::Now = 1300;
    // The earlier write ended without a line feed, so this one continues that line with no prefix;
    // 1250 - 1000 gives the 250.
    WriteLog("完了しました\n");
    WriteLog("次\n");
    EXPECT_EQ(ReadLog(), "250:\t文字コードバッファの初期化を行います... 完了しました\r\n300:\t次\r\n");
}

TEST_F(LogTest, IndentNeverGoesBelowZero) {
    DecreaseLogIndent();
    DecreaseLogIndent();
    EXPECT_EQ(EngineLog.IndentLevel, 0);
    IncreaseLogIndent();
    EXPECT_EQ(EngineLog.IndentLevel, 1);
}

TEST_F(LogTest, LongTextOfLineFeedsDoublesThroughTheHeap) {
    EngineLog.NoTimePrefix = 1;
    const std::string feeds(300, '\n');
    WriteLog(feeds.c_str());
    std::string expected;
    // Each of the 300 line feeds becomes two bytes, 600 in all.
    for (int i = 0; i < 300; ++i) expected += "\r\n";
    EXPECT_EQ(ReadLog(), expected);
}

TEST_F(LogTest, FormatAppendsLineEnd) {
    WriteLogFormat("value %d", 42);
    // A line end is always appended, so text already ending in one leaves an empty line.
    WriteLogFormat("ends\n");
    EXPECT_EQ(ReadLog(), "0:value 42\r\n0:ends\r\n\r\n");
}

TEST_F(LogTest, OverlongFormatIsCutButKeepsItsLineEnd) {
    EngineLog.NoTimePrefix = 1;
    // 1,021 ASCII bytes, then a two-byte character that would straddle the
    // 1,022-byte limit: it is dropped whole, so the "\n" stays a line end.
    const std::string head(1021, 'x');
    WriteLogFormat("%s%s%s", head.c_str(), "表", "tail");
    EXPECT_EQ(ReadLog(), head + "\r\n");
}

TEST_F(LogTest, EmptyAndNullTextsWriteNothing) {
    EXPECT_EQ(WriteLog(""), -1);
    EXPECT_EQ(WriteLog(nullptr), -1);
    WriteLog("x\n");
    EXPECT_EQ(ReadLog(), "0:x\r\n");
}

TEST_F(LogTest, NothingIsWrittenBeforeStartUpOrWhenOff) {
    // An empty directory stands for not yet started, and nothing is written; after that, LogOff
    // suppresses a write as well.
    SetLogDirectory("");
    EXPECT_EQ(WriteLog("lost\n"), -1);
    EXPECT_EQ(ReadLog(), "");
    SetLogDirectory(logDirectory.c_str());
    EngineLog.LogOff = 1;
    WriteLog("off\n");
    EngineLog.LogOff = 0;
    EXPECT_EQ(ReadLog(), "");
}

TEST_F(LogTest, InitDeletesTheOldLog) {
    WriteLog("old\n");
    InitLogFile();
    WriteLog("new\n");
    EXPECT_EQ(ReadLog(), "0:new\r\n");
}

TEST_F(LogTest, TimePrefixIsSignedMillisecondsSinceOpen) {
    // The prefix is the unsigned difference read as signed: 0x10 - 0xFFFFFFF0 wraps to 32, and
    // 0xFFFFFFE0 - 0xFFFFFFF0 is -16.
    FakeClock::Now = 0xFFFFFFF0u;
    InitLogFile();
    FakeClock::Now = 0x10;  // the 32-bit timer wrapped
    WriteLog("a\n");
    FakeClock::Now = 0xFFFFFFE0u;  // earlier than the start
    WriteLog("b\n");
    EXPECT_EQ(ReadLog(), "32:a\r\n-16:b\r\n");
}

TEST_F(LogTest, DatedNameUsesLocalTimeWithoutLeadingZeros) {
    FakeClock::Date = SYSTEMTIME{2026, 1, 0, 2, 3, 4, 5, 0};
    EngineLog.DatedName = 1;
    InitLogFile();
    WriteLog("dated\n");
    EXPECT_STREQ(EngineLog.FileName, "Log2026_1_2_3_4_5.txt");
    EXPECT_EQ(ReadFile(runDirectory / "Log2026_1_2_3_4_5.txt"), "0:dated\r\n");
    // Turns the dated name off and reopens, so the engine's log is Log.txt again.
    EngineLog.DatedName = 0;
    InitLogFile();
}

TEST_F(LogTest, DirectoryEndingInTrailByte0x5CStillGetsASeparator) {
    // "表" is 0x95 0x5C: its trail byte must not be taken for a backslash.
    std::filesystem::create_directory(runDirectory / u8"表");
    const std::string dir = logDirectory + "\\表";
    SetLogDirectory(dir.c_str());
    WriteLog("in\n");
    EXPECT_EQ(ReadFile(runDirectory / u8"表" / "Log.txt"), "0:in\r\n");
}

// The start-up directory may be as long as the system allows.
TEST_F(LogTest, LongDirectoriesKeepTheLog) {
    // Seven components of 91 bytes, 637 in all, go under the log directory.
    std::string relative;
    while (relative.size() < 600) relative += std::string(90, 'l') + "/";
    std::filesystem::create_directories(runDirectory / relative);
    std::string dir = logDirectory + "\\" + relative;
    SetLogDirectory(dir.c_str());
    WriteLog("deep\n");
    EXPECT_EQ(ReadFile(runDirectory / relative / "Log.txt"), "0:deep\r\n");
    SetLogDirectory(logDirectory.c_str());
}

TEST(FormatString, BoundedAndCharacterSafe) {
    char buffer[8];
    // "12-abcdefgh" is cut to seven bytes plus the terminator, and the call still returns 0.
    EXPECT_EQ(FormatString(buffer, sizeof(buffer), "%d-%s", 12, "abcdefgh"), 0);
    EXPECT_STREQ(buffer, "12-abcd");
    // A two-byte character at bytes 5-6 of a 7-byte buffer would lose its
    // trail byte, so it is dropped whole.
    FormatString(buffer, 7, "abcde%s", "表");
    EXPECT_STREQ(buffer, "abcde");
    char tiny[1] = {'x'};
    FormatString(tiny, sizeof(tiny), "%s", "abc");
    EXPECT_EQ(tiny[0], '\0');
}

TEST(ScreenLog, StateOnlyUntilFontsExist) {
    EXPECT_EQ(GetScreenLogActiveFlag(), 0);
    EXPECT_EQ(InitScreenLog(), -1);  // no display object and no main window here
    EXPECT_EQ(ScreenLog.InitialisedFlag, 0);
    // Reset sets up the state without fonts: size 16, no font handle, and the font marked as lost.
    EXPECT_EQ(ResetScreenLog(), 0);
    EXPECT_EQ(ScreenLog.InitialisedFlag, 1);
    EXPECT_EQ(ScreenLog.FontSize, 16);
    EXPECT_EQ(ScreenLog.FontHandle, -1);
    EXPECT_EQ(ScreenLog.FontLostFlag, 1);
    EXPECT_EQ(GetScreenLogVisibleLineCount(480), 30);
    // 480 / 16 is 30 lines; 2000 / 16 would be 125, but the count stays at 80.
    EXPECT_EQ(GetScreenLogVisibleLineCount(2000), 80);
    ScreenLog.FontHandle = 0x20000005;
    ScreenLog.FontLostFlag = 0;
    // Terminate hands back the handle it held and clears the state; a second call finds nothing
    // and returns -1.
    EXPECT_EQ(TerminateScreenLog(), 0x20000005);
    EXPECT_EQ(ScreenLog.InitialisedFlag, 0);
    EXPECT_EQ(ScreenLog.FontHandle, -1);
    EXPECT_EQ(TerminateScreenLog(), -1);
}
