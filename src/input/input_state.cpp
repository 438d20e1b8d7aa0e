// The input record, the virtual-key table, the host the engine binds and the
// two notice flags.
#include "input/input_state.h"

#include "input/input.h"
#include "platform/window/winuser.h"
#include "system/services/log.h"

InputSystemState InputSystem;

// The first part holds keys whose DirectInput code the system's own keyboard
// state gives more reliably; the second part, for the system path alone,
// adds the keys DirectInput reads well. The cursor keys and the numeric pad
// (at its end) let a program without DirectInput move with its usual keys.
const VirtualKeyPair VirtualKeyToDikTable[] = {
    // Letters A to Z.
    {0x41, 0x1E},
    {0x42, 0x30},
    {0x43, 0x2E},
    {0x44, 0x20},
    {0x45, 0x12},
    {0x46, 0x21},
    {0x47, 0x22},
    {0x48, 0x23},
    {0x49, 0x17},
    {0x4A, 0x24},
    {0x4B, 0x25},
    {0x4C, 0x26},
    {0x4D, 0x32},
    {0x4E, 0x31},
    {0x4F, 0x18},
    {0x50, 0x19},
    {0x51, 0x10},
    {0x52, 0x13},
    {0x53, 0x1F},
    {0x54, 0x14},
    {0x55, 0x16},
    {0x56, 0x2F},
    {0x57, 0x11},
    {0x58, 0x2D},
    {0x59, 0x15},
    {0x5A, 0x2C},
    // Digits 0 to 9.
    {0x30, 0x0B},
    {0x31, 0x02},
    {0x32, 0x03},
    {0x33, 0x04},
    {0x34, 0x05},
    {0x35, 0x06},
    {0x36, 0x07},
    {0x37, 0x08},
    {0x38, 0x09},
    {0x39, 0x0A},
    // Punctuation, by its place on a Japanese keyboard.
    {0xBB, 0x27},
    {0xBA, 0x92},
    {0xDB, 0x1A},
    {0xDD, 0x1B},
    {0xC0, 0x91},
    {0xE2, 0x2B},
    {0xBC, 0x33},
    {0xBD, 0x0C},
    {0xDC, 0x7D},
    {0xBE, 0x34},
    {0xBF, 0x35},
    // Delete, Escape, Space, Back, Tab, Return.
    {0x2E, 0xD3},
    {0x1B, 0x01},
    {0x20, 0x39},
    {0x08, 0x0E},
    {0x09, 0x0F},
    {0x0D, 0x1C},
    {VIRTUAL_KEY_TABLE_SEPARATOR, 0},
    // Return again (as the numeric pad's Enter), both Shift and both Control keys.
    {0x0D, 0x9C},
    {0xA0, 0x2A},
    {0xA1, 0x36},
    {0xA2, 0x1D},
    {0xA3, 0x9D},
    // Page Up, Page Down, End, Home, Insert.
    {0x21, 0xC9},
    {0x22, 0xD1},
    {0x23, 0xCF},
    {0x24, 0xC7},
    {0x2D, 0xD2},
    // Both Alt keys, Scroll Lock, Caps Lock, Pause.
    {0xA4, 0x38},
    {0xA5, 0xB8},
    {0x91, 0x46},
    {0x14, 0x3A},
    {0x13, 0xC5},
    // F1 to F12.
    {0x70, 0x3B},
    {0x71, 0x3C},
    {0x72, 0x3D},
    {0x73, 0x3E},
    {0x74, 0x3F},
    {0x75, 0x40},
    {0x76, 0x41},
    {0x77, 0x42},
    {0x78, 0x43},
    {0x79, 0x44},
    {0x7A, 0x57},
    {0x7B, 0x58},
    // Cursor keys.
    {0x25, 0xCB},
    {0x26, 0xC8},
    {0x27, 0xCD},
    {0x28, 0xD0},
    // Numeric pad 0 to 9, *, +, -, . and /.
    {0x60, 0x52},
    {0x61, 0x4F},
    {0x62, 0x50},
    {0x63, 0x51},
    {0x64, 0x4B},
    {0x65, 0x4C},
    {0x66, 0x4D},
    {0x67, 0x47},
    {0x68, 0x48},
    {0x69, 0x49},
    {0x6A, 0x37},
    {0x6B, 0x4E},
    {0x6D, 0x4A},
    {0x6E, 0x53},
    {0x6F, 0xB5},
    {VIRTUAL_KEY_TABLE_END, 0},
};

namespace {

int NoMessages() { return 0; }
int AlwaysActive() { return 1; }
int NeverClosing() { return 0; }
HWND NoWindow() { return nullptr; }
DWORD NoThread() { return 0; }
void EndProcess(const char* text) {
    WriteLog(text);
    WriteLog("\n");
    ExitProcess(static_cast<UINT>(-1));
}

constexpr InputHost kStandAloneHost = {NoMessages,   NoMessages, NoWindow,  AlwaysActive,
                                       NeverClosing, NoThread,   EndProcess};
InputHost g_Host = kStandAloneHost;

}  // namespace

void SetInputHost(const InputHost* host) { g_Host = host ? *host : kStandAloneHost; }
const InputHost& GetInputHost() { return g_Host; }

int SetInputNotifyFlagA() {
    InputSystem.NotifyFlagA = 1;
    return 0;
}
int ClearInputNotifyFlagA() {
    InputSystem.NotifyFlagA = 0;
    return 0;
}
int SetInputNotifyFlagB() {
    InputSystem.NotifyFlagB = 1;
    return 0;
}
int ClearInputNotifyFlagB() {
    InputSystem.NotifyFlagB = 0;
    return 0;
}
int GetInputNotifyFlags() { return (InputSystem.NotifyFlagA ? 1 : 0) | (InputSystem.NotifyFlagB ? 2 : 0); }
