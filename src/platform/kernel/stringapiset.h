// Conversions between the engine's narrow texts and UTF-16, as the movie
// player's path hand-over needs them: the ANSI code page is Shift-JIS (932).
#pragma once

#include "platform/kernel/win32.h"

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// count -1: the text is NUL-terminated and its NUL is converted too. An
// output size of 0 asks for the size needed. 0 on failure: an unknown code
// page (ERROR_INVALID_PARAMETER) or an output too small
// (ERROR_INSUFFICIENT_BUFFER). Characters that do not convert become '?'.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR out, int outCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int count, LPSTR out, int outCount,
                        LPCSTR defaultChar, BOOL* usedDefault);
