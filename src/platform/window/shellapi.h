// Files dropped on a window that accepts them arrive as WM_DROPFILES with a
// drop handle that lists their names (CP932).
#pragma once

#include "platform/window/winuser.h"

void DragAcceptFiles(HWND window, BOOL accept);
// Index 0xFFFFFFFF answers the file count; a null buffer the name length
// without its terminator.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT length);
void DragFinish(HDROP drop);

// Test hook: a drop handle listing these names, as a drop onto a window gives.
HDROP PlatformCreateDropForTest(const char* const* names, int count);
// Queues a desktop drop of one file (an absolute path in UTF-8) on a window.
void PlatformPushDropForTest(HWND window, const char* utf8Path);
