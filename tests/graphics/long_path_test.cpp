// Long paths in every loader of the running engine: pictures with their
// alpha companions, sheets cut into graphs, pictures inside archives,
// sounds (whole and streamed) and fonts load from paths of 63 to 259 bytes,
// relative and absolute, also when the program runs in a directory of 200
// or 300 bytes; Log.txt is written there and shutdown returns there. A
// graph whose name or directory is too long to reload it from says so once,
// and a display loss skips its reload with a log line while the graphs that
// fit come back.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file/archive_writer.h"
#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/surface_data.h"
#include "image/reader_test_util.h"
#include "screen_fixture.h"
#include "sound/sound.h"
#include "sound/sound_test_util.h"
#include "support/long_paths.h"

namespace long_path_test {
namespace {

using namespace long_paths;

constexpr const char* kNotRecorded = "パスが長すぎるため、右記のグラフィックは画面の消失後に復帰されません：";

// A 4 x 4 picture whose every pixel tells where it lies.
std::uint32_t ColourAt(int x, int y) {
    return static_cast<std::uint32_t>((40 + x * 50) << 16 | (30 + y * 60) << 8 | 0x80);
}
Bytes Picture() {
    Bytes rows;
    for (int y = 3; y >= 0; --y)
        for (int x = 0; x < 4; ++x) {
            const std::uint32_t c = ColourAt(x, y);
            rows.insert(rows.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                     static_cast<std::uint8_t>(c >> 16)});
        }
    return MakeBmp(4, 4, 24, 0, {}, rows);
}

void WriteAt(const std::string& path, const Bytes& bytes) {
    const std::filesystem::path file = OnDisk(path);
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file.string(), bytes);
}

// The graph's pixel as its software image holds it.
std::uint32_t Pixel(int graph, int x, int y) {
    const GraphRecord* record = GetGraphRecord(graph);
    const Surface2DRecord* piece = GetSurface2DRecord(record->PieceHandles[0]);
    const MemImgBase* base = GetSurfaceData(piece->SurfaceDataHandle)->Image.Base;
    const std::uint8_t* at = base->Pixels + (piece->SurfaceY + y) * base->Pitch + (piece->SurfaceX + x) * 4;
    return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16);
}

// A graph and the picture pixel its (0, 0) shows.
struct Loaded {
    int graph;
    std::uint32_t picture;
    bool reloadable;
};

class LongPathTest : public screen_test::ScreenTest {
protected:
    // Starts the engine in software mode in the run directory (0), or in a
    // directory of `directoryBytes` below it.
    void StartIn(int directoryBytes) {
        directoryBytes_ = directoryBytes;
        if (directoryBytes > 0) {
            startDirectory_ = MakeDirectoryOfLength(runDir_, directoryBytes);
            ASSERT_EQ(chdir(startDirectory_.c_str()), 0);
        } else {
            startDirectory_ = runDir_;
        }
        ASSERT_EQ(Start(true), 0);
    }
    static int LinesWith(const std::string& text) {
        int n = 0;
        for (const std::string& line : LogLines()) n += line.find(text) != std::string::npos;
        return n;
    }
    // What a graph records: the name and directory when both fit, else
    // nothing.
    void ExpectRecorded(int graph, const std::string& path, bool recorded) {
        const GraphRecord* record = GetGraphRecord(graph);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->NotReloadable, recorded ? 0 : 1);
        EXPECT_STREQ(record->FileName, recorded ? path.c_str() : "");
    }

    // Every loader with every path of the table; the graphs are kept for
    // the display loss.
    void LoadEverything() {
        for (const PathCase& c : Cases()) {
            SCOPED_TRACE(Describe(c, directoryBytes_));
            const std::string tag = std::to_string(c.bytes) + (c.absolute ? "a" : "r");
            // The name fits its record and so does the directory it is read
            // from; the reload goes back only to directories of up to 128
            // bytes.
            const bool recorded = c.bytes < 64 && directoryBytes_ < GRAPH_DIRECTORY_SIZE;
            const bool reloadable = recorded && directoryBytes_ <= 128;
            // The picture, the sheet's four pieces and the archived picture.
            if (!reloadable) notReloadable_ += 6;

            const std::string picture = LoaderPath(c, runDir_, "g", ".bmp");
            ASSERT_EQ(static_cast<int>(picture.size()), c.bytes);
            WriteAt(picture, Picture());
            // Its alpha companion's name is two bytes longer still.
            WriteAt(picture.substr(0, picture.size() - 4) + "_a.bmp", Picture());
            const int graph = LoadGraphFromFile(picture.c_str(), 1);
            ASSERT_GE(graph, 0);
            EXPECT_EQ(Pixel(graph, 3, 2), ColourAt(3, 2));
            EXPECT_EQ(GetGraphRecord(graph)->Format.AlphaChFlag, 1);
            ExpectRecorded(graph, picture, recorded);
            EXPECT_EQ(LinesWith(kNotRecorded + picture), reloadable ? 0 : 1);
            loaded_.push_back({graph, ColourAt(0, 0), reloadable});

            const std::string sheet = LoaderPath(c, runDir_, "d", ".bmp");
            WriteAt(sheet, Picture());
            int pieces[4] = {};
            ASSERT_EQ(LoadDivisionGraphFromFile(sheet.c_str(), 4, 2, 2, 2, 2, pieces, 1), 0);
            EXPECT_EQ(Pixel(pieces[3], 1, 1), ColourAt(3, 3));
            for (int piece : pieces) ExpectRecorded(piece, sheet, recorded);
            EXPECT_EQ(LinesWith(kNotRecorded + sheet), reloadable ? 0 : 1) << "one line for the whole sheet";
            loaded_.push_back({pieces[3], ColourAt(2, 2), reloadable});

            // The archive stands in for the file's directory.
            const std::string packed = LoaderPath(c, runDir_, "a" + tag, ".bmp");
            const std::filesystem::path member = OnDisk(packed);
            test_archive::ArchiveWriter writer;
            writer.AddFile(member.filename().string(), Picture());
            std::filesystem::create_directories(member.parent_path().parent_path());
            WriteFile(member.parent_path().string() + ".mva", writer.Build({}));
            const int fromArchive = LoadGraphFromFile(packed.c_str(), 1);
            ASSERT_GE(fromArchive, 0);
            EXPECT_EQ(Pixel(fromArchive, 1, 3), ColourAt(1, 3));
            EXPECT_EQ(LinesWith(kNotRecorded + packed), reloadable ? 0 : 1);
            loaded_.push_back({fromArchive, ColourAt(0, 0), reloadable});

            for (int mode : {0, 3}) {
                SCOPED_TRACE(mode == 0 ? "sound decoded whole" : "sound streamed from the file");
                const std::string wave = LoaderPath(c, runDir_, mode == 0 ? "s" : "t", ".wav");
                WriteAt(wave, sound_test::PcmWav(sound_test::Sine(4410, 2, 440, 44100, 0.5), 2, 44100));
                ASSERT_EQ(SetSoundLoadMode(mode), 0);
                const int sound = LoadSoundFromFile(wave.c_str(), 1, -1);
                EXPECT_GE(sound, 0);
                DeleteSoundHandle(sound, 0);
            }
            SetSoundLoadMode(0);
        }
    }

    // A display loss raised by the display: the program runs on, graphs
    // that fit their records show their pictures again, the others are
    // counted in one line.
    void LoseTheDisplay() {
        for (const Loaded& l : loaded_) ASSERT_EQ(FillGraphWithColor(l.graph, 9, 9, 9, 255), 0);
        ASSERT_GT(notReloadable_, 0);
        // A font's glyphs sit in graphs made from memory: neither refused
        // nor counted, and made again after the loss.
        ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
        const int font = CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, 0, -1, -1);
        ASSERT_GE(font, 0);
        EXPECT_EQ(DrawTextWithFontHandle(0, 0, "Long", 0xFFFFFF, font, 0, 0), 0);

        PlatformPushDisplayLossForTest();
        MSG message;
        for (int round = 0; round < 3; ++round)
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }

        EXPECT_EQ(LinesWith("グラフィックを復帰します"), 1);
        EXPECT_EQ(LinesWith("パスが長すぎるため、グラフィック " + std::to_string(notReloadable_) +
                            " 個を復帰しませんでした"),
                  1);
        // The others keep their new, unfilled surfaces.
        for (const Loaded& l : loaded_) {
            if (l.reloadable) {
                EXPECT_EQ(Pixel(l.graph, 0, 0), l.picture);
            }
            EXPECT_EQ(GetGraphRecord(l.graph)->NeedsRestore, 0);
        }
        ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
        for (const Loaded& l : loaded_) EXPECT_EQ(DrawGraphAt(0, 0, l.graph, 0), 0);
        EXPECT_EQ(DrawTextWithFontHandle(0, 0, "Path", 0xFFFFFF, font, 0, 0), 0);
        EXPECT_EQ(ProcessEngineMessages(), 0);
    }

    int directoryBytes_ = 0;
    int notReloadable_ = 0;
    std::string startDirectory_;
    std::vector<Loaded> loaded_;
};

TEST_F(LongPathTest, EveryLoaderTakesLongPathsAndOnlyTheReloadOfLongNamesIsSkipped) {
    StartIn(0);
    LoadEverything();
    LoseTheDisplay();
}

// A directory the graphs record but the reload does not go back to.
TEST_F(LongPathTest, ADirectoryOf200BytesIsRecordedButNotReloadedFrom) {
    StartIn(200);
    LoadEverything();
    LoseTheDisplay();
}

TEST_F(LongPathTest, ALongCurrentDirectoryKeepsTheLogEveryLoaderAndTheWayBack) {
    StartIn(kLongCurrentDirectoryBytes);
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(startDirectory_) / "Log.txt"));
    EXPECT_GT(LinesWith("グラフィック管理系の初期化は正常に終了しました"), 0);
    LoadEverything();
    LoseTheDisplay();
    // Shutdown returns to the start-up directory, whatever its length.
    ASSERT_EQ(chdir(runDir_.c_str()), 0);
    ShutdownEngine();
    EXPECT_EQ(std::filesystem::current_path().string(), startDirectory_);
    EXPECT_GT(LinesWith("ＣＯＭを終了... 完了"), 0) << "the log is written up to the end";
}

}  // namespace
}  // namespace long_path_test
