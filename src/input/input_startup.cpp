// Starting and stopping input: DirectInput 7, else 8, else the system path;
// the mouse, the keyboard and every game controller found, each configured
// as the pad reads expect; re-acquiring on activation changes.
#include <cstring>
#include <initializer_list>

#include "input/input.h"
#include "input/input_state.h"
#include "platform/dinput/joystickapi.h"
#include "platform/window/winuser.h"
#include "system/services/clock.h"
#include "system/services/log.h"

namespace {

constexpr LONG kAxisRangeMin = -1000;
constexpr LONG kAxisRangeMax = 1000;
constexpr DWORD kAxisDeadZone = 2500;
// The number of buffered keyboard events the device keeps, set as DIPROP_BUFFERSIZE during set-up.
constexpr DWORD kKeyboardBufferSize = 100;

// Creates the device through whichever object StartDirectInput made, and stores it through the
// same pointer for both versions. The pointer is cleared first, so a failure under DirectInput 7
// leaves no stale value.
HRESULT CreateInputDevice(REFGUID device, IDirectInputDevice7A** created) {
    InputSystemState& input = InputSystem;
    *created = nullptr;
    if (input.DirectInput8) {
        IDirectInputDevice8A* device8 = nullptr;
        HRESULT result = input.DirectInput8Object->CreateDevice(device, &device8, nullptr);
        *created = device8;
        return result;
    }
    return input.DirectInput7->CreateDeviceEx(device, IID_IDirectInputDevice7A,
                                              reinterpret_cast<void**>(created), nullptr);
}

// Releases whichever object exists and marks input stopped. When neither object exists, only the
// fields are reset.
void ReleaseDirectInputObject() {
    InputSystemState& input = InputSystem;
    if (input.DirectInput7) input.DirectInput7->Release();
    if (input.DirectInput8Object) input.DirectInput8Object->Release();
    input.DirectInput7 = nullptr;
    input.DirectInput8Object = nullptr;
    input.Mode = InputMode::Stopped;
}

void ReleaseSystemDevices() {
    InputSystemState& input = InputSystem;
    if (input.Keyboard) {
        input.Keyboard->Unacquire();
        input.Keyboard->Release();
        input.Keyboard = nullptr;
    }
    if (input.KeyboardEvent) {
        CloseHandle(input.KeyboardEvent);
        input.KeyboardEvent = nullptr;
    }
    if (input.Mouse) {
        input.Mouse->Unacquire();
        input.Mouse->Release();
        input.Mouse = nullptr;
    }
}

// A device input cannot run without: everything made so far goes, then the
// engine ends.
int FailDeviceSetup(const char* text) {
    // Pads go first, then the mouse and keyboard, then the object that created them all.
    ReleaseJoypadDevices();
    ReleaseSystemDevices();
    ReleaseDirectInputObject();
    GetInputHost().FatalError(text);
    return -1;
}

// Creates and initialises one version's object; true on success. The log
// lines of both versions share this shape.
template <class Interface>
bool TryDirectInput(REFCLSID classId, REFIID interfaceId, DWORD version, Interface** created) {
    void* object = nullptr;
    HRESULT result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, interfaceId, &object);
    if (FAILED(result)) {
        // Only the first attempt ends its line and names the error; the
        // second one's outcome shares a line with the verdict that follows.
        if (version < 0x0800) {
            WriteLog("取得に失敗。\n");
            WriteLogFormat("エラーコード 0x%x\n", static_cast<unsigned>(result));
        } else {
            WriteLog("取得に失敗。");
        }
        return false;
    }
    WriteLog("成功\n");
    IncreaseLogIndent();
    WriteLog("引き続き初期化処理... ");
    auto* directInput = static_cast<Interface*>(object);
    // Initialize gets this module's instance and the requested version. On failure the object is
    // released, so nothing is kept.
    if (SUCCEEDED(directInput->Initialize(GetModuleHandleA(nullptr), version))) {
        WriteLog("初期化成功\n");
        DecreaseLogIndent();
        *created = directInput;
        return true;
    }
    WriteLog("初期化に失敗。");
    DecreaseLogIndent();
    directInput->Release();
    return false;
}

// True with the DirectInput object in place; false (and the unavailable flag
// set) when neither version starts.
bool StartDirectInput() {
    InputSystemState& input = InputSystem;
    WriteLog("DirectInput関係初期化処理\n");
    IncreaseLogIndent();
    WriteLog("DirectInput7 の取得中... ");
    // Version 7 is tried first. Version 8 is tried only when 7 fails, and its DirectInput8 flag
    // sends later device creation and enumeration through DirectInput8Object.
    if (TryDirectInput(CLSID_DirectInput, IID_IDirectInput7A, 0x0700, &input.DirectInput7)) {
        input.Mode = InputMode::DirectInput;
        return true;
    }
    WriteLog("DirectInput8 の取得を試みます...");
    if (TryDirectInput(CLSID_DirectInput8, IID_IDirectInput8A, 0x0800, &input.DirectInput8Object)) {
        input.DirectInput8 = 1;
        input.Mode = InputMode::DirectInput;
        return true;
    }
    WriteLog("DirectInput を使用しません。\n");
    // The indent is put back only on this path. On success it stays raised until
    // SetUpSystemDevices lowers it.
    DecreaseLogIndent();
    // StartupInput keeps this flag across its reset, so later start-ups and every read go straight
    // to the system path.
    input.DirectInputUnavailable = 1;
    return false;
}

// The mouse and the keyboard; 0, 1 when the keyboard's notification could
// not be set up, -1 after a fatal error.
int SetUpSystemDevices(HWND window) {
    InputSystemState& input = InputSystem;
    WriteLog("マウスデバイスの初期化... ");
    // Each failure below ends through FailDeviceSetup. It also releases the pads that StartupInput
    // enumerated before this call.
    if (FAILED(CreateInputDevice(GUID_SysMouse, &input.Mouse)))
        return FailDeviceSetup("マウスデバイスの取得に失敗しました");
    if (FAILED(input.Mouse->SetDataFormat(&c_dfDIMouse2)))
        return FailDeviceSetup("マウスデバイスのデータ形式の設定に失敗しました");
    // The mouse and keyboard are shared and read in the background; only the pads are taken
    // exclusively in the foreground.
    if (FAILED(input.Mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)))
        return FailDeviceSetup("マウスデバイスの協調レベルの設定に失敗しました");
    WriteLog("初期化成功\n");

    input.KeyboardLastReadTime = ReadMillisecondTimer();
    WriteLog("キーボードデバイスの初期化... ");
    if (FAILED(CreateInputDevice(GUID_SysKeyboard, &input.Keyboard)))
        return FailDeviceSetup("キーボードデバイスの取得に失敗しました");
    if (FAILED(input.Keyboard->SetDataFormat(&c_dfDIKeyboard)))
        return FailDeviceSetup("キーボードデバイスのデータ形式の設定に失敗しました");
    if (FAILED(input.Keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)))
        return FailDeviceSetup("キーボードデバイスの協調レベルの設定に失敗しました");
    DIPROPDWORD bufferSize = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE},
                              kKeyboardBufferSize};
    // A failed buffer size is only logged, and set-up goes on.
    if (FAILED(input.Keyboard->SetProperty(DIPROP_BUFFERSIZE, &bufferSize.diph)))
        WriteLog("キーボードのプロパティ設定に失敗しました\n");
    // A manual-reset event, initially unsignalled. It stays signalled until a read resets it.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HRESULT notified = input.Keyboard->SetEventNotification(event);
    // DI_POLLEDDEVICE counts as success too; reads still check the millisecond timer, so an event
    // that never fires only loses the early read.
    if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
        // Input runs on without the keyboard's event and without the default
        // key map; the log's indent is put back as on success.
        WriteLog("キーボードイベントのセットアップが失敗しました\n");
        if (event) CloseHandle(event);
        DecreaseLogIndent();
        // On this path the keyboard is left unacquired; ReadKeyboardDirectInput acquires it on its
        // first failed read.
        return 1;
    }
    input.KeyboardEvent = event;
    // Acquire is tried twice before the failure is fatal.
    if (FAILED(input.Keyboard->Acquire()) && FAILED(input.Keyboard->Acquire()))
        return FailDeviceSetup("キーボードデバイスの取得に失敗しました");
    WriteLog("初期化成功\n");
    // Stored again after acquiring, so a read within this same millisecond waits for the next tick
    // unless the event is signalled.
    input.KeyboardLastReadTime = ReadMillisecondTimer();
    DecreaseLogIndent();
    WriteLog("DirectInput 関連の初期化は正常に終了しました\n");
    return 0;
}

void StartSystemPath() {
    InputSystemState& input = InputSystem;
    IncreaseLogIndent();
    int found = 0;
    // Ids are tried from 0, and counting stops at the first id with no device, so pads after a gap
    // are not counted.
    for (UINT id = 0; id < MAX_JOYPAD_COUNT; ++id) {
        JOYCAPSA caps;
        std::memset(&caps, 0, sizeof caps);
        if (joyGetDevCapsA(id, &caps, sizeof caps) != JOYERR_NOERROR) break;
        input.Pads[id].HasZAndR = (caps.wCaps & JOYCAPS_HASZ) && (caps.wCaps & JOYCAPS_HASR) ? 1 : 0;
        ++found;
    }
    WriteLogFormat("パッドの数は %d 個です\n", found);
    DecreaseLogIndent();
    input.Mode = InputMode::SystemPath;
    WriteLog("入力関連の初期化をしました\n");
    // PadCount is the full MAX_JOYPAD_COUNT, not found, so every index can be read;
    // ReadJoypadSystem zeroes the state of ids that do not answer.
    input.PadCount = MAX_JOYPAD_COUNT;
}

// A name field of the device's record, which need not end inside it.
void CopyDeviceName(char (&field)[MAX_PATH], const char (&name)[MAX_PATH]) {
    // memchr looks no further than the field, so a name without a terminator is cut to MAX_PATH -
    // 1 characters and still ends in one.
    const void* end = std::memchr(name, '\0', sizeof name);
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : sizeof name - 1;
    std::memcpy(field, name, length);
    field[length] = '\0';
}

// Range -1000 to 1000 and a quarter dead zone on an axis given by its offset.
HRESULT SetAxisProperties(IDirectInputDevice7A* device, DWORD offset, bool range) {
    // One property per call, chosen by range, so each axis takes two calls: one for the range and
    // one for the dead zone.
    if (range) {
        DIPROPRANGE property = {
            {sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET}, kAxisRangeMin, kAxisRangeMax};
        return device->SetProperty(DIPROP_RANGE, &property.diph);
    }
    DIPROPDWORD property = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET},
                            kAxisDeadZone};
    return device->SetProperty(DIPROP_DEADZONE, &property.diph);
}

// Both force-feedback effects on X and Y; a pad without them keeps empty slots.
void CreatePadEffects(IDirectInputDevice7A* device, JoypadData& pad) {
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};

    // Rises from zero over 500000 microseconds and fades to zero over 1000000, with no sustained
    // level set apart from the magnitude.
    DIENVELOPE envelope = {sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
    // Full magnitude, no offset or phase, and a period of 1500000 microseconds.
    DIPERIODIC periodic = {DI_FFNOMINALMAX, 0, 0, 1500000};
    // Runs until stopped, at full gain, with no trigger button, on the two axes listed in axes, in
    // polar coordinates.
    DIEFFECT sine = {sizeof(DIEFFECT),
                     DIEFF_OBJECTOFFSETS | DIEFF_POLAR,
                     INFINITE,
                     0,
                     DI_FFNOMINALMAX,
                     DIEB_NOTRIGGER,
                     0,
                     2,
                     axes,
                     direction,
                     &envelope,
                     sizeof periodic,
                     &periodic,
                     0};
    // Each slot is cleared before its creation, so a slot that CreateEffect does not fill stays
    // null and ReleasePadEffects passes it over.
    pad.SineEffect = nullptr;
    device->CreateEffect(GUID_Sine, &sine, &pad.SineEffect, nullptr);

    // Full magnitude, the same for both axes, in Cartesian coordinates with no envelope.
    DICONSTANTFORCE force = {static_cast<LONG>(DI_FFNOMINALMAX)};
    DIEFFECT constant = {sizeof(DIEFFECT),
                         DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN,
                         INFINITE,
                         0,
                         DI_FFNOMINALMAX,
                         DIEB_NOTRIGGER,
                         0,
                         2,
                         axes,
                         direction,
                         nullptr,
                         sizeof force,
                         &force,
                         0};
    pad.ConstantForceEffect = nullptr;
    if (FAILED(device->CreateEffect(GUID_ConstantForce, &constant, &pad.ConstantForceEffect, nullptr)))
        WriteLog("周期的エフェクトの作成に失敗しました。\n");
}

void ReleasePadEffects(JoypadData& pad) {
    // Each effect is stopped before it is released and its slot is cleared, so a second call finds
    // both slots null and does nothing.
    for (IDirectInputEffect** effect : {&pad.ConstantForceEffect, &pad.SineEffect}) {
        if (!*effect) continue;
        (*effect)->Stop();
        (*effect)->Release();
        *effect = nullptr;
    }
}

// The pad in the making is dropped: its record is cleared for the next one.
BOOL SkipPad(IDirectInputDevice7A* device, JoypadData& pad, const char* text) {
    ReleasePadEffects(pad);
    device->Release();
    // PadCount is not raised, so the next enumerated device fills this same zeroed slot.
    std::memset(&pad, 0, sizeof pad);
    WriteLog(text);
    return DIENUM_CONTINUE;
}

}  // namespace

int StartupInput() {
    InputSystemState& input = InputSystem;
    // An input already running returns 0 without redoing anything.
    if (input.Mode != InputMode::Stopped) return 0;
    // Everything is zeroed except DirectInputUnavailable, so a failed DirectInput start is not
    // retried.
    const int unavailable = input.DirectInputUnavailable;
    std::memset(&input, 0, sizeof input);
    input.Mode = InputMode::Stopped;
    input.DirectInputUnavailable = unavailable;

    if (!input.DirectInputUnavailable && StartDirectInput()) {
        const InputHost& host = GetInputHost();
        HWND window = host.MainWindow();
        // The main window is brought to the top and messages are pumped before the pads are
        // enumerated with exclusive foreground cooperation on that window.
        BringWindowToTop(window);
        host.ProcessMessages();
        EnumerateJoypadDevices();
        // A result of 1 or -1 returns before LoadDefaultPadKeyMap, so no default key map is
        // loaded.
        if (int result = SetUpSystemDevices(window); result != 0) return result;
    } else {
        StartSystemPath();
    }
    LoadDefaultPadKeyMap();
    return 0;
}

int ShutdownInput() {
    InputSystemState& input = InputSystem;
    // The system path holds no devices, so only the mode is reset. DirectInput releases pads, then
    // the mouse and keyboard, then the object, which also sets Stopped.
    switch (input.Mode) {
    case InputMode::Stopped: return 0;
    case InputMode::SystemPath:
        WriteLog("入力関連の終了処理... 完了\n");
        input.Mode = InputMode::Stopped;
        return 0;
    case InputMode::DirectInput: break;
    }
    WriteLog("DirectInput 関連の終了処理... 完了\n");
    ReleaseJoypadDevices();
    ReleaseSystemDevices();
    ReleaseDirectInputObject();
    return 0;
}

int EnumerateJoypadDevices() {
    InputSystemState& input = InputSystem;
    // Pads are enumerated only under DirectInput. Any pads held are released first and PadCount
    // restarts at 0, so a second call rebuilds the list.
    if (input.Mode != InputMode::DirectInput) return -1;
    ReleaseJoypadDevices();
    WriteLog("ジョイパッドの初期化... \n");
    input.PadCount = 0;
    // Device class 4: game controllers under DirectInput 8, joysticks under 7.
    if (input.DirectInput8)
        input.DirectInput8Object->EnumDevices(DI8DEVCLASS_GAMECTRL, AddEnumeratedJoypad, nullptr,
                                              DIEDFL_ATTACHEDONLY);
    else
        input.DirectInput7->EnumDevices(DIDEVTYPE_JOYSTICK, AddEnumeratedJoypad, nullptr,
                                        DIEDFL_ATTACHEDONLY);
    WriteLog("ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

BOOL AddEnumeratedJoypad(const DIDEVICEINSTANCEA* instance, LPVOID /*context*/) {
    InputSystemState& input = InputSystem;
    // The callback fills Pads[PadCount] and raises PadCount only when the pad is fully set up;
    // enumeration stops once every slot is filled.
    if (input.PadCount >= MAX_JOYPAD_COUNT) return DIENUM_STOP;
    JoypadData& pad = input.Pads[input.PadCount];
    WriteLog("入力装置を見つけました\n");
    IDirectInputDevice7A* device = nullptr;
    // A device that cannot be created is passed over without touching its slot.
    if (FAILED(CreateInputDevice(instance->guidInstance, &device))) {
        WriteLog("入力装置の取得に失敗しました\n");
        return DIENUM_CONTINUE;
    }

    DIDEVICEINSTANCEA info;
    std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    // dwSize is set before the call. If the call fills nothing, the zeroed names copy as empty
    // strings.
    device->GetDeviceInfo(&info);
    CopyDeviceName(pad.InstanceName, info.tszInstanceName);
    CopyDeviceName(pad.ProductName, info.tszProductName);
    IncreaseLogIndent();
    WriteLogFormat("デバイスの登録名:%s", pad.InstanceName);
    WriteLogFormat("デバイスの製品登録名:%s", pad.ProductName);
    DecreaseLogIndent();

    // X and Y must take both their range and their dead zone or the pad is skipped. The results
    // for Z and Rz are ignored, so a pad without those axes is kept.
    if (FAILED(device->SetDataFormat(&c_dfDIJoystick)))
        return SkipPad(device, pad, "ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
    HWND window = GetInputHost().MainWindow();
    if (FAILED(device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
        return SkipPad(device, pad, "ジョイパッドデバイスの協調レベルの設定に失敗しました\n");
    if (FAILED(SetAxisProperties(device, DIJOFS_X, true)))
        return SkipPad(device, pad, "ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n");
    if (FAILED(SetAxisProperties(device, DIJOFS_Y, true)))
        return SkipPad(device, pad, "ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n");
    SetAxisProperties(device, DIJOFS_Z, true);
    SetAxisProperties(device, DIJOFS_RZ, true);
    if (FAILED(SetAxisProperties(device, DIJOFS_X, false)))
        return SkipPad(device, pad, "ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n");
    if (FAILED(SetAxisProperties(device, DIJOFS_Y, false)))
        return SkipPad(device, pad, "ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n");
    SetAxisProperties(device, DIJOFS_Z, false);
    SetAxisProperties(device, DIJOFS_RZ, false);

    CreatePadEffects(device, pad);
    pad.VibrationState = 0;
    // A new pad starts with no vibration playing and at full power.
    pad.VibrationPower = DI_FFNOMINALMAX;
    pad.ConstantForcePlaying = 0;
    pad.SinePlaying = 0;

    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HRESULT notified = device->SetEventNotification(event);
    // Unlike the keyboard, a pad whose event cannot be set up is dropped, and its event is closed.
    if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
        if (event) CloseHandle(event);
        return SkipPad(device, pad, "ジョイパッドイベントのセットアップが失敗しました\n");
    }
    // Acquire's result is ignored. A pad not acquired now is acquired on a failed read in
    // ReadJoypadDirectInput, or by ReacquireInputDevices.
    device->Acquire();
    pad.Device = device;
    pad.Event = event;
    std::memset(&pad.State, 0, sizeof pad.State);
    ++input.PadCount;
    WriteLog("ジョイパッドの追加は正常に終了しました\n");
    // Returns DIENUM_STOP when this pad filled the last slot.
    return input.PadCount >= MAX_JOYPAD_COUNT ? DIENUM_STOP : DIENUM_CONTINUE;
}

int ReleaseJoypadDevices() {
    InputSystemState& input = InputSystem;
    // A stopped input holds no pads, and -1 reports that.
    if (input.Mode == InputMode::Stopped) return -1;
    for (int i = 0; i < input.PadCount; ++i) {
        JoypadData& pad = input.Pads[i];
        if (pad.Device) {
            pad.Device->Unacquire();
            // The notification is cleared before the event handle is closed below, so the device
            // no longer refers to it.
            pad.Device->SetEventNotification(nullptr);
        }
        ReleasePadEffects(pad);
        if (pad.Device) pad.Device->Release();
        if (pad.Event) CloseHandle(pad.Event);
        std::memset(&pad, 0, sizeof pad);
    }
    input.PadCount = 0;
    return 0;
}

int ReacquireInputDevices() {
    InputSystemState& input = InputSystem;
    // Only DirectInput holds devices to re-acquire, so the system path returns 0 at once.
    if (input.Mode != InputMode::DirectInput) return 0;
    const InputHost& host = GetInputHost();
    HWND window = host.MainWindow();
    // Only an answer of exactly 1 gives exclusive foreground; any other value gives shared
    // background.
    const DWORD level = host.IsWindowActive() == 1 ? DISCL_EXCLUSIVE | DISCL_FOREGROUND
                                                   : DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    for (int i = 0; i < input.PadCount; ++i) {
        IDirectInputDevice7A* device = input.Pads[i].Device;
        if (!device) continue;
        // The level is changed between Unacquire and Acquire, as DirectInput changes cooperation
        // only on an unacquired device.
        device->Unacquire();
        device->SetCooperativeLevel(window, level);
        device->Acquire();
    }
    // The keyboard keeps its shared background level and is only re-acquired.
    if (input.Keyboard) {
        input.Keyboard->Unacquire();
        input.Keyboard->Acquire();
    }
    return 0;
}
