// Typed characters and the input method: the key-character ring that the
// main window fills, the input strings that the pump edits from it, and the
// engine's own handling of the input method's composition and candidates.
#pragma once

#include "platform/window/winuser.h"

constexpr int KEY_CHAR_RING_SIZE = 1025;
constexpr int INPUT_STRING_SLOTS = 256;
constexpr int INPUT_STRING_HANDLE_TYPE = 10;

struct InputStringRecord {
    int Used;
    int CheckCode;
    int Ended;
    int Cancelled;
    int Length;
    int Maximum;
    int Cursor;
    char* Buffer;  // tracked allocation, NUL-terminated
    int CancelAllowed;
    int SingleByteOnly;
    int DigitsOnly;
};

struct CharInputState {
    unsigned char KeyCharRing[KEY_CHAR_RING_SIZE];
    int ReadPosition;
    int WritePosition;
    int ComposingFlag;
    int CompositionCursor;
    char CompositionText[1025];
    char SavedCompositionText[1025];
    void* CandidateList;  // tracked copy, or null
    int CandidateListSize;
    int ImeEnabledFlag;
    int ImeOpenStatus;
    int LimitToRoomSetting;
    int MaxCompositionSetting;
    int ImeRefreshStep;
    unsigned char ClauseData[1024];
    int ClauseCount;
    int ActiveInputString;
    InputStringRecord InputStrings[INPUT_STRING_SLOTS];
};
extern CharInputState CharInput;

int InitCharCodeBuffer();
// 0, or -1 when the ring is full (the byte is dropped).
int PushInputChar(unsigned char byte);
// The next character into out[0..1]: 0 when none, else its byte count. With
// take 0 the ring is left as it was.
int PopInputChar(unsigned char out[2], int take);
int IsKeyCharRingFull();
int IsInputControlCode(unsigned char byte);
// The control code a key puts into the ring (Delete and the arrows), or 0.
unsigned char ControlCodeOfKey(WPARAM virtualKey);
int ProcessInputString();
int DeleteInputString(int handle);
int DeleteAllInputStrings();
int SetIMEEnable(int flag);
LRESULT HandleImeWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
