// The engine's log: Log.txt (Shift-JIS, CR LF line ends) in the directory
// that engine start-up hands over (SetLogDirectory); nothing is written while
// none is set. Every line starts with "%d:" (milliseconds
// since the log was opened) and one tab per indent level; a text that does not
// end in "\n" leaves the line open, so a step ("... ") and its outcome share a
// line. Both writers return -1, so an error path can log and fail in one
// statement: `return WriteLog("...\n");`.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "morvel.h"  // WriteLogFormat, IncreaseLogIndent, DecreaseLogIndent, GetScreenLogActiveFlag
#include "platform/kernel/win32.h"

#define MORVEL_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))

struct LogState {
    char FileName[64];        // "Log.txt" or the dated name
    int IndentLevel;          // never negative
    int MidLineFlag;          // 1 when the last text did not end with "\n"
    std::uint32_t StartTime;  // timeGetTime when the log was opened
    // Settings (0 by default; kept across window creation).
    int LogOff;        // 1: nothing is written anywhere
    int DatedName;     // 1: "Log<y>_<m>_<d>_<h>_<min>_<s>.txt"
    int NoTimePrefix;  // 1: lines start without "%d:"
};
extern LogState EngineLog;

// The directory Log.txt is written to (the one current at start-up); an
// empty text or null stops writing to the file.
void SetLogDirectory(const char* directory);
// Deletes and recreates the log file and resets the line state. Returns 1.
int InitLogFile();
// Appends a NUL-terminated text (null and "" write nothing). Returns -1.
int WriteLog(const char* text);
// WriteLogFormat (public, morvel.h): printf into 1,024 bytes, "\n" appended,
// then WriteLog. A longer result is cut (on a character boundary) so the line
// end always stays. Returns -1.
int WriteLogFormatV(const char* format, va_list arguments);

// Bounded printf into destination[size]: always NUL-terminated (when size >
// 0), cut on a Shift-JIS character boundary when it does not fit. Returns the
// number of bytes written, without the NUL.
int FormatStringV(char* destination, std::size_t size, const char* format, va_list arguments);
// The same with a variable argument list; returns 0.
int FormatString(char* destination, std::size_t size, const char* format, ...) MORVEL_PRINTF_FORMAT(3, 4);

// ------------------------------------------------------------ on-screen log
// A block of text lines drawn over the screen before each present while its
// active flag is set. Nothing in the engine activates it or adds lines. The
// state lives here so that whoever draws it can read it; its font is made and
// dropped by the graphics core (graphics/screen/screen_log.h).
constexpr int SCREEN_LOG_LINE_COUNT = 80;
constexpr int SCREEN_LOG_LINE_BYTES = 255;

struct ScreenLogState {
    int InitialisedFlag;
    int FontSize;      // pixel size of the font and height of a line
    int FontHandle;    // -1 when there is none
    int FontLostFlag;  // 1 when the font must be (re-)created
    int ActiveFlag;
    char Lines[SCREEN_LOG_LINE_COUNT][SCREEN_LOG_LINE_BYTES];
};
extern ScreenLogState ScreenLog;

// Lines that fit a screen of this height: height / font size, at most 80.
int GetScreenLogVisibleLineCount(int screenHeight);
