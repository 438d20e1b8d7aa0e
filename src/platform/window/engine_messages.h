// The engine's own window messages, above WM_USER. The main window procedure
// hands the two input notices to the input subsystem and the socket event to
// the network subsystem, which registers it for its sockets.
#pragma once

#include "platform/window/winuser.h"

constexpr UINT WM_ENGINE_INPUT_NOTICE_A = WM_USER + 0x6F;  // 0x46F: wParam 1 sets the notice, else clears it
constexpr UINT WM_ENGINE_INPUT_NOTICE_B = WM_USER + 0x70;  // 0x470: likewise
// 0x505: socket notifications of the network window; wParam the socket,
// lParam the event in its low 16 bits and the error in its high 16.
constexpr UINT WM_NETWORK_SOCKET_EVENT = WM_USER + 0x105;
