// Dynamic libraries as the engine looks them up: the layer has no loader,
// only a table of the system libraries it stands in for, each with the
// functions the engine asks it for by name.
#pragma once

#include "platform/kernel/win32.h"

using FARPROC = void (*)();

// Names compare without regard to case; null when the layer has no such
// library.
HMODULE LoadLibraryA(LPCSTR fileName);
// Null when the library has no function of that name.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// Test hook: a hidden library (exportName null) or function is not found,
// as on a system that lacks it, until shown again.
void PlatformHideLibraryExportForTest(const char* fileName, const char* exportName, bool hidden);
