#include "system/services/log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "system/services/clock.h"
#include "system/services/memory.h"
#include "system/services/text.h"

LogState EngineLog;
ScreenLogState ScreenLog = {0, 16, -1, 1, 0, {}};

namespace {
// Guards the line state and the file; never held while allocating, so the
// allocator may log while it holds its own lock.
std::mutex g_LogMutex;

constexpr std::size_t kStackConvertLimit = 255;  // longer texts use the heap
// The start-up directory may be as long as any the system opens; the file
// name (at most 63 bytes) and a separator follow it.
constexpr std::size_t kLogPathBytes = FULL_PATH_MAX + 64;
constexpr std::size_t kFormatBufferBytes = 1024;

// Guarded by g_LogMutex.
char g_LogDirectory[FULL_PATH_MAX] = {};

// "\n" becomes "\r\n" up to the first "\n" already preceded by "\r"; from
// there the text is copied unchanged. Two-byte characters are copied whole,
// so a trail byte is never taken for a line feed. `out` holds 2 x length + 1.
std::size_t ConvertLineEnds(const char* text, std::size_t length, char* out) {
    std::size_t o = 0;
    std::size_t i = 0;
    while (i < length) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (IsShiftJisLeadByte(byte) && i + 1 < length) {
            out[o++] = text[i++];
            out[o++] = text[i++];
        } else if (byte == '\n' && i > 0 && text[i - 1] == '\r') {
            std::memcpy(out + o, text + i, length - i);
            o += length - i;
            break;
        } else if (byte == '\n') {
            out[o++] = '\r';
            out[o++] = '\n';
            ++i;
        } else {
            out[o++] = text[i++];
        }
    }
    out[o] = '\0';
    return o;
}

// The log's full path: the start-up directory and the file name.
bool BuildLogPath(char* path) {
    if (g_LogDirectory[0] == '\0') return false;  // before start-up: no file at all
    const char* separator = EndsWithSingleByteChar(g_LogDirectory, '\\') ? "" : "\\";
    const int written =
        std::snprintf(path, kLogPathBytes, "%s%s%s", g_LogDirectory, separator, EngineLog.FileName);
    // A cut path would name another file: then nothing reaches the file.
    return written > 0 && static_cast<std::size_t>(written) < kLogPathBytes;
}

void WriteToFile(HANDLE file, const char* bytes, std::size_t count) {
    if (file == INVALID_HANDLE_VALUE || count == 0) return;
    DWORD written = 0;
    WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr);
}

void WriteLineStart(HANDLE file) {
    if (EngineLog.NoTimePrefix != 1) {
        const std::int32_t elapsed = static_cast<std::int32_t>(ReadMillisecondTimer() - EngineLog.StartTime);
        char prefix[16];
        const int length = std::snprintf(prefix, sizeof(prefix), "%d:", elapsed);
        WriteToFile(file, prefix, static_cast<std::size_t>(length));
    }
    if (EngineLog.IndentLevel > 0) {
        char tabs[65];
        for (int left = EngineLog.IndentLevel; left > 0;) {
            const int count = left < 64 ? left : 64;
            std::memset(tabs, '\t', static_cast<std::size_t>(count));
            tabs[count] = '\0';
            WriteToFile(file, tabs, static_cast<std::size_t>(count));
            OutputDebugStringA(tabs);
            left -= count;
        }
    }
}

void WriteConverted(const char* converted, std::size_t length) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    if (EngineLog.LogOff == 1 || g_LogDirectory[0] == '\0') return;
    char path[kLogPathBytes];
    HANDLE file = INVALID_HANDLE_VALUE;
    if (BuildLogPath(path)) {
        file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) SetFilePointer(file, 0, nullptr, FILE_END);
    }
    if (EngineLog.MidLineFlag == 0) WriteLineStart(file);
    WriteToFile(file, converted, length);
    OutputDebugStringA(converted);
    EngineLog.MidLineFlag = converted[length - 1] != '\n' ? 1 : 0;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}
}  // namespace

void SetLogDirectory(const char* directory) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    if (directory == nullptr) directory = "";
    // A directory that does not fit would name another place: none is kept.
    if (std::strlen(directory) >= sizeof g_LogDirectory) directory = "";
    FormatString(g_LogDirectory, sizeof g_LogDirectory, "%s", directory);
}

int InitLogFile() {
    if (EngineLog.LogOff == 1) return 1;
    std::lock_guard<std::mutex> lock(g_LogMutex);
    if (EngineLog.DatedName == 1) {
        DateRecord date;
        GetLocalDateTime(&date);
        const int parts[6] = {date.Year, date.Month, date.Day, date.Hour, date.Minute, date.Second};
        CopyText(EngineLog.FileName, "Log");
        for (int i = 0; i < 6; ++i) {
            char number[34];
            if (i > 0) AppendText(EngineLog.FileName, "_");
            AppendText(EngineLog.FileName, IntToText(parts[i], number, 10));
        }
        AppendText(EngineLog.FileName, ".txt");
    } else {
        CopyText(EngineLog.FileName, "Log.txt");
    }
    // The start-up directory is the current one while start-up runs; naming
    // it keeps the file that is recreated and the one written the same.
    char path[kLogPathBytes];
    if (BuildLogPath(path)) {
        DeleteFileA(path);
        HANDLE file =
            CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    EngineLog.IndentLevel = 0;
    EngineLog.MidLineFlag = 0;
    EngineLog.StartTime = ReadMillisecondTimer();
    return 1;
}

int WriteLog(const char* text) {
    if (text == nullptr || text[0] == '\0') return -1;
    if (EngineLog.LogOff == 1) return -1;
    const std::size_t length = std::strlen(text);
    char stackBuffer[2 * kStackConvertLimit + 1];
    char* work = stackBuffer;
    if (length > kStackConvertLimit) {
        work = static_cast<char*>(TrackedAlloc(2 * length + 1, nullptr, -1));
        if (work == nullptr) {
            // No room to convert: still write the text as it is.
            WriteConverted(text, length);
            return -1;
        }
    }
    const std::size_t converted = ConvertLineEnds(text, length, work);
    WriteConverted(work, converted);
    if (work != stackBuffer) TrackedFree(work);
    return -1;
}

int WriteLogFormatV(const char* format, va_list arguments) {
    char buffer[kFormatBufferBytes];
    // Room for the "\n" and the NUL after the formatted text.
    const int length = FormatStringV(buffer, sizeof(buffer) - 1, format, arguments);
    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    return WriteLog(buffer);
}

int WriteLogFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteLogFormatV(format, arguments);
    va_end(arguments);
    return -1;
}

int IncreaseLogIndent() {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    ++EngineLog.IndentLevel;
    return 0;
}

int DecreaseLogIndent() {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    if (EngineLog.IndentLevel > 0) --EngineLog.IndentLevel;
    return 0;
}

int FormatStringV(char* destination, std::size_t size, const char* format, va_list arguments) {
    if (size == 0) return 0;
    const int wanted = std::vsnprintf(destination, size, format, arguments);
    if (wanted < 0) {
        destination[0] = '\0';
        return 0;
    }
    std::size_t length = static_cast<std::size_t>(wanted);
    if (length >= size) {
        length = TrimToCharBoundary(destination, size - 1);
        destination[length] = '\0';
    }
    return static_cast<int>(length);
}

int FormatString(char* destination, std::size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(destination, size, format, arguments);
    va_end(arguments);
    return 0;
}

int GetScreenLogActiveFlag() { return ScreenLog.ActiveFlag; }

int GetScreenLogVisibleLineCount(int screenHeight) {
    const int fontSize = ScreenLog.FontSize > 0 ? ScreenLog.FontSize : 16;
    const int lines = screenHeight / fontSize;
    if (lines < 0) return 0;
    return lines < SCREEN_LOG_LINE_COUNT ? lines : SCREEN_LOG_LINE_COUNT;
}
