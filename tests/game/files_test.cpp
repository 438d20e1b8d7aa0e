// option.txt, date/save.dat and record.txt: parsing, byte-exact formats,
// rank titles and atomic replacement.
#include <filesystem>

#include "game/game_files.h"
#include "game/game_loop.h"
#include "game_fixture.h"
#include "scratch.h"

namespace {

// Both values start at -7 in each case, so an expected -7 shows that ReadOptionFile left that
// value alone.
TEST(OptionFile, ReadsBothValuesAsTheFormatsMatch) {
    GameScratch scratch;
    struct Case {
        const char* text;
        int fullscreen, hyouji;
    } cases[] = {
        {"fullscreen=0\nhyouji=1\n", 0, 1},
        {"fullscreen=1\r\nhyouji=0\r\n", 1, 0},
        {"fullscreen=0\n\n\n  hyouji=1", 0, 1},  // blank lines between the two
        {"fullscreen=1\n", 1, -7},               // no second line: hyouji stays
        {"fullscreen=2\nhyouji=2", 2, 2},        // 2 also means full screen
        {"hyouji=1\n", -7, 1},                   // the second format is tried where the first stopped
        {"fullscreen=x\nhyouji=1", -7, -7},
        {"", -7, -7},
    };
    // Every case rewrites the same file, so no case depends on what an earlier case wrote.
    for (const Case& c : cases) {
        GameScratch::Write("option.txt", c.text);
        int fullscreen = -7, hyouji = -7;
        ReadOptionFile("option.txt", &fullscreen, &hyouji);
        EXPECT_EQ(fullscreen, c.fullscreen) << c.text;
        EXPECT_EQ(hyouji, c.hyouji) << c.text;
    }
}

// Neither a file that does not exist nor a directory opened in its place may change the values.
TEST(OptionFile, MissingOrUnreadableLeavesTheValues) {
    GameScratch scratch;
    int fullscreen = 0, hyouji = 0;
    ReadOptionFile("option.txt", &fullscreen, &hyouji);
    std::filesystem::create_directory("dir.txt");  // opens, but cannot be read
    ReadOptionFile("dir.txt", &fullscreen, &hyouji);
    EXPECT_EQ(fullscreen, 0);
    EXPECT_EQ(hyouji, 0);
}

// Values start at -1, so a missing field or unparsable text shows up as -1 and is not mistaken for
// 0.
TEST(SaveFile, ReadsThreeValuesOrKeepsWhatIsMissing) {
    GameScratch scratch;
    struct Case {
        const char* text;
        int score, combo, level;
    } cases[] = {
        {"120,33,7", 120, 33, 7}, {"120,33", 120, 33, -1}, {"garbage", -1, -1, -1}, {"-5,0,3\r\n", -5, 0, 3}};
    for (const Case& c : cases) {
        GameScratch::Write("date/save.dat", c.text);
        int score = -1, combo = -1, level = -1;
        ReadSaveFile("date/save.dat", &score, &combo, &level);
        EXPECT_EQ(score, c.score) << c.text;
        EXPECT_EQ(combo, c.combo) << c.text;
        EXPECT_EQ(level, c.level) << c.text;
    }
    // 9 + 9 + 9 = 27 only if a missing file changed none of the three.
    int score = 9, combo = 9, level = 9;
    ReadSaveFile("date/none.dat", &score, &combo, &level);
    EXPECT_EQ(score + combo + level, 27);
}

// The comma-joined values are compared as a whole string, so any trailing line end would fail the
// test.
TEST(SaveFile, IsOneLineWithoutALineEnd) { EXPECT_EQ(FormatSaveFile(5001, 12, 9), "5001,12,9"); }

TEST(RecordSheet, LinesEndInCrLfAndTitlesFollowInTableOrder) {
    const std::string head = "Hiscore:5000\r\nHilevel:20\r\nHicombo:1000\r\n";
    EXPECT_EQ(FormatRecordSheet(5000, 20, 1000), head);  // every bound exactly: no title

    // Shift-JIS bytes of the titles.
    const std::string kin = "\x81\x79\x8B\xDF\x81\x7A";  // 【近】
    // With the score one point over its bound and the other two values at or below theirs, only
    // the first title follows the header.
    EXPECT_EQ(FormatRecordSheet(5001, 1, 0), "Hiscore:5001\r\nHilevel:1\r\nHicombo:0\r\n" + kin);
    // All three values over their highest bounds give every title, in the table's order.
    EXPECT_EQ(FormatRecordSheet(30001, 41, 1001),
              "Hiscore:30001\r\nHilevel:41\r\nHicombo:1001\r\n"
              "【近】【殺】【忍】【疾】【閃】【繋】【魔】【獄】【天】");
    // A middle score and level give only part of the table, still in table order.
    EXPECT_EQ(FormatRecordSheet(15001, 31, 0),
              "Hiscore:15001\r\nHilevel:31\r\nHicombo:0\r\n【近】【殺】【忍】【魔】【獄】");
}

// The old contents are longer than "new", so an exact read shows that no tail of the old file
// survived.
TEST(AtomicReplace, ReplacesWholeAndLeavesNoTemporary) {
    GameScratch scratch;
    GameScratch::Write("record.txt", "old contents that are longer");
    ASSERT_TRUE(ReplaceFileAtomically("record.txt", "new"));
    EXPECT_EQ(GameScratch::Read("record.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists("record.txt.tmp"));
}

// With a missing parent directory the write fails before any file is replaced.
TEST(AtomicReplace, AFailureKeepsTheOldFile) {
    GameScratch scratch;
    EXPECT_FALSE(ReplaceFileAtomically("nodir/save.dat", "1,2,3"));
    // The target cannot be replaced (it is a directory): the temporary goes.
    std::filesystem::create_directories("date/save.dat");
    EXPECT_FALSE(ReplaceFileAtomically("date/save.dat", "1,2,3"));
    EXPECT_FALSE(std::filesystem::exists("date/save.dat.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory("date/save.dat"));
}

// Each test runs with a GameScratch alive for its whole length, built after GameTest has installed
// the fake engine.
class ResultFilesTest : public GameTest {
protected:
    GameScratch scratch;
};

// Every call writes both files from the best values, so raising BestScore to 6000 shows up at once
// in the next call's save file.
TEST_F(ResultFilesTest, TheResultScreenWritesBothFilesEveryFrame) {
    std::filesystem::create_directory("date");
    Game.BestScore = 5001, Game.BestCombo = 4, Game.BestLevel = 21;
    Game.Score = 300;
    UpdateResultScene();
    EXPECT_EQ(GameScratch::Read("date/save.dat"), "5001,4,21");
    EXPECT_EQ(GameScratch::Read("record.txt"), "Hiscore:5001\r\nHilevel:21\r\nHicombo:4\r\n【近】【魔】");
    EXPECT_EQ(engine->calls.back(), "DrawFormattedText 250 280 000000 ・300点");
    Game.BestScore = 6000;
    UpdateResultScene();
    EXPECT_EQ(GameScratch::Read("date/save.dat"), "6000,4,21");
    EXPECT_EQ(Game.GameState, 0);
}

// Five failing frames leave one log line. After a success the next failure is logged again, which
// brings the count to two.
TEST_F(ResultFilesTest, AFailedWriteIsLoggedOnceAndTheGameGoesOn) {
    // No date/ directory: the save file cannot be written.
    Game.GameState = GAME_RESULT;
    for (int frame = 0; frame < 5; ++frame) UpdateResultScene();
    ASSERT_EQ(engine->log.size(), 1u);
    EXPECT_EQ(engine->log[0], "ファイル date/save.dat の書き込みに失敗しました");
    // The record sheet is still written though the save file failed.
    EXPECT_TRUE(std::filesystem::exists("record.txt"));
    std::filesystem::create_directory("date");
    UpdateResultScene();
    // None of the best values were set by this test, so all three are written as 0.
    EXPECT_EQ(GameScratch::Read("date/save.dat"), "0,0,0");
    std::filesystem::remove_all("date");
    UpdateResultScene();
    EXPECT_EQ(engine->log.size(), 2u);  // a new failure after a success is logged again
}

// Each title update reloads the save file. A missing file keeps what the last read set.
TEST_F(ResultFilesTest, TheTitleReadsTheSaveFileEveryFrame) {
    GameScratch::Write("date/save.dat", "777,8,9");
    UpdateTitleScene();
    EXPECT_EQ(Game.BestScore, 777);
    EXPECT_EQ(Game.BestCombo, 8);
    EXPECT_EQ(Game.BestLevel, 9);
    EXPECT_EQ(engine->calls.back(), "DrawFormattedText 200 300 000000 HiScore:777点");
    std::filesystem::remove("date/save.dat");
    UpdateTitleScene();  // no file: the values stay
    EXPECT_EQ(Game.BestScore, 777);
}

}  // namespace
