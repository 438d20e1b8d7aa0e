#include "game_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

struct RankTitle {
    int (*Value)(int score, int combo, int level);
    int Above;
    const char* Title;
};

int ScoreOf(int score, int, int) { return score; }
int ComboOf(int, int combo, int) { return combo; }
int LevelOf(int, int, int level) { return level; }

// Every row whose best value is strictly above its bound earns its title,
// in this order.
const RankTitle kRankTitles[] = {
    {ScoreOf, 5000, "【近】"},  {ScoreOf, 10000, "【殺】"}, {ScoreOf, 15000, "【忍】"},
    {ScoreOf, 20000, "【疾】"}, {ScoreOf, 30000, "【閃】"}, {ComboOf, 1000, "【繋】"},
    {LevelOf, 20, "【魔】"},    {LevelOf, 30, "【獄】"},    {LevelOf, 40, "【天】"},
};

}  // namespace

void ReadOptionFile(const char* path, int* fullscreen, int* hyouji) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return;
    // Two reads of two formats: the "\n" of the first matches any run of
    // white space, so blank lines may stand between the lines; a failed
    // first read leaves the file where it stopped and the second format is
    // still tried from there. What is not found keeps its value.
    int found = std::fscanf(f, "fullscreen=%d\n", fullscreen);
    found += std::fscanf(f, "hyouji=%d", hyouji);
    (void)found;
    std::fclose(f);
}

void ReadSaveFile(const char* path, int* bestScore, int* bestCombo, int* bestLevel) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return;
    int found =
        std::fscanf(f, "%d,%d,%d", bestScore, bestCombo, bestLevel);  // what is not found keeps its value
    (void)found;
    std::fclose(f);
}

std::string FormatSaveFile(int bestScore, int bestCombo, int bestLevel) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d", bestScore, bestCombo, bestLevel);
    return text;
}

std::string FormatRecordSheet(int bestScore, int bestLevel, int bestCombo) {
    char text[128];
    std::snprintf(text, sizeof text, "Hiscore:%d\r\nHilevel:%d\r\nHicombo:%d\r\n", bestScore, bestLevel,
                  bestCombo);
    std::string sheet = text;
    for (const RankTitle& rank : kRankTitles)
        if (rank.Value(bestScore, bestCombo, bestLevel) > rank.Above) sheet += rank.Title;
    return sheet;
}

bool ReplaceFileAtomically(const char* path, const std::string& content) {
    const std::string temporary = std::string(path) + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    written = std::fclose(f) == 0 && written;
    if (written && std::rename(temporary.c_str(), path) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

namespace {

// The folder the game reads its relative files from: the real current
// directory (launchers can leave $PWD stale); empty when it cannot be read.
std::filesystem::path CurrentFolder() {
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::filesystem::path() : here;
}

}  // namespace

void ReportMissingGameData(const char* programPath) {
    const std::filesystem::path here = CurrentFolder();
    // The build puts the data beside the program, in the folder of the path
    // it was started by.
    std::string startThere = "the folder that holds the game";
    if (const char* slash = programPath ? std::strrchr(programPath, '/') : nullptr) {
        const std::string home = slash == programPath ? "/" : std::string(programPath, slash);
        startThere = "its own folder: cd " + home + " && ./" + (slash + 1);
    }
    std::fprintf(stderr,
                 "morvel_game: its pictures are not in %s (it reads date/ and option.txt from the folder "
                 "it is started in; Log.txt there names the missing files). Start it with scripts/run, or "
                 "from %s\n",
                 here.empty() ? "date/ of the current folder" : (here / "date").c_str(), startThere.c_str());
}

void ReportEngineNotStarted() {
    const std::filesystem::path here = CurrentFolder();
    std::fprintf(stderr,
                 "morvel_game: the engine did not start. Another program on the engine may be running "
                 "(one runs at a time; a program that must run beside it sets MORVEL_LOCK_DIR to a "
                 "folder of its own: see \"One program at a time\" in the README); otherwise Log.txt "
                 "in %s says why\n",
                 here.empty() ? "the folder it was started in" : here.c_str());
}
