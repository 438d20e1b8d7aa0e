// The input system's one record: its mode, the DirectInput object and
// devices, the keyboard's key-state buffer, each pad's joystick state and
// vibration, and the key map that merges keys into pad state bits.
#pragma once

#include "morvel.h"  // MORVEL_PAD_KEYBOARD: in an input type, merge the keyboard
#include "platform/dinput/dinput.h"

constexpr int MAX_JOYPAD_COUNT = 8;
constexpr int PAD_STATE_BIT_COUNT = 32;
constexpr int KEYS_PER_PAD_BIT = 4;
constexpr int PAD_BUTTON_READ_COUNT = 24;  // buttons 0 to 23 reach the state bits

// Stopped until StartupInput; the system path reads the keyboard through
// GetKeyboardState and the pads through the multimedia joystick calls.
enum class InputMode { Stopped, DirectInput, SystemPath };

struct JoypadData {
    IDirectInputDevice7A* Device;  // null on the system path
    IDirectInputEffect* ConstantForceEffect;
    IDirectInputEffect* SineEffect;
    HANDLE Event;  // manual reset, signalled by the device on new input
    DIJOYSTATE State;
    int HasZAndR;  // system path: the joystick has both a Z and an R axis
    DWORD LastReadTime;
    int VibrationState;     // 0 off, 1 on
    int VibrationPower;     // above 5000 adds the sine effect
    int VibrationDuration;  // ms; negative: no limit
    int VibrationElapsed;   // ms
    DWORD VibrationLastTick;
    int ConstantForcePlaying;
    int SinePlaying;
    char InstanceName[MAX_PATH];
    char ProductName[MAX_PATH];
};

struct InputSystemState {
    int DirectInputUnavailable;  // kept across restarts: later starts take the system path
    int DirectInput8;            // the object is a DirectInput 8 object
    InputMode Mode;
    IDirectInput7A* DirectInput7;
    IDirectInput8A* DirectInput8Object;
    IDirectInputDevice7A* Mouse;  // created, never read
    IDirectInputDevice7A* Keyboard;
    HANDLE KeyboardEvent;
    DWORD KeyboardLastReadTime;
    BYTE KeyStateBuffer[256];  // by DirectInput key code; bit 7 down
    int PadKeyMap[MAX_JOYPAD_COUNT][PAD_STATE_BIT_COUNT][KEYS_PER_PAD_BIT];
    int PadCount;
    JoypadData Pads[MAX_JOYPAD_COUNT];
    int NotifyFlagA;
    int NotifyFlagB;
};
extern InputSystemState InputSystem;

// {virtual key, DirectInput key code} pairs: a first part that both paths
// merge, a separator, a second part for the system path only, an end pair.
struct VirtualKeyPair {
    WORD VirtualKey;
    WORD KeyCode;
};
constexpr WORD VIRTUAL_KEY_TABLE_SEPARATOR = 0xFFFE;
constexpr WORD VIRTUAL_KEY_TABLE_END = 0xFFFF;
extern const VirtualKeyPair VirtualKeyToDikTable[];

// Start-up pieces.
int EnumerateJoypadDevices();
BOOL AddEnumeratedJoypad(const DIDEVICEINSTANCEA* instance, LPVOID context);
int ReleaseJoypadDevices();
int LoadDefaultPadKeyMap();

// Reads into the record: 1 when KeyStateBuffer was refreshed, else 0.
int ReadKeyboardState();
// 0; -1 for an index outside 0 to 7, or when re-acquiring was cut short by
// quitting or by input stopping meanwhile.
int ReadJoypadState(int padIndex);
// A multimedia joystick position (0 to 65535) as an axis of -1000 to 1000,
// with 24576 to 40960 reading as the centre.
LONG JoystickPositionToAxis(DWORD position);

// When input is stopped and the engine has not asked its window to close,
// starts it again (once there is a main window) and gives StartupInput's
// result; false when input runs or must stay stopped.
bool RestartStoppedInput(int* result);

int StopPadVibration(int inputType);
