// The three files the game reads and writes: option.txt (read once),
// date/save.dat (the best values; read on the title screen, written on the
// result screen) and record.txt (the best values and the rank titles
// earned; written on the result screen). The save file and the record
// sheet are replaced atomically, so a crash never leaves half a file.
#pragma once

#include <string>

constexpr const char* OPTION_FILE = "option.txt";
constexpr const char* SAVE_FILE = "date/save.dat";
constexpr const char* RECORD_FILE = "record.txt";

// "fullscreen=%d\n" then "hyouji=%d"; a value not found (or no file) is left
// as it was.
void ReadOptionFile(const char* path, int* fullscreen, int* hyouji);
// "%d,%d,%d": best score, best combo, best level; values not found are left.
void ReadSaveFile(const char* path, int* bestScore, int* bestCombo, int* bestLevel);

// The files' contents, byte for byte (text lines end in CR LF, the rank
// titles are Shift-JIS).
std::string FormatSaveFile(int bestScore, int bestCombo, int bestLevel);
std::string FormatRecordSheet(int bestScore, int bestLevel, int bestCombo);

// One line on standard error for a game started away from its data: the
// folder it looked in, and how to start it where its data is (from the path
// it was started by, when that names a folder).
void ReportMissingGameData(const char* programPath);
// One line on standard error when the engine refuses to start: another
// program on the engine may hold the one-instance lock, otherwise the log in
// the current folder says why.
void ReportEngineNotStarted();

// Writes a temporary file beside `path` and renames it over `path`. On
// failure the old file stays whole, the temporary is removed and false is
// returned.
bool ReplaceFileAtomically(const char* path, const std::string& content);
