// The layer's DirectInput objects used directly: creation and versions,
// enumeration, data formats, cooperative levels and acquisition, properties,
// unplugging, notification events and force-feedback effects.
#include <thread>

#include "input_fixture.h"

namespace {

using input_test::InputFixture;

// OpenPad's default level. The shared one below lets a device acquire a pad beside an exclusive
// holder.
constexpr DWORD kForegroundExclusive = DISCL_EXCLUSIVE | DISCL_FOREGROUND;
constexpr DWORD kBackgroundShared = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;

// Releases a held reference and nulls the pointer, so a null pointer or a second call does
// nothing.
template <class Interface>
void Release(Interface*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Runs on a fresh thread that has not initialised COM, so the first call fails with
// CO_E_NOTINITIALIZED. object starts at 1 to show that the failure writes null. The thread
// uninitialises COM before the join.
TEST(ComCreationTest, NeedsComOnTheThreadAndAKnownClass) {
    std::thread([] {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(
            CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8A, &object),
            CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
        ASSERT_GE(CoInitialize(nullptr), 0);
        EXPECT_EQ(CoCreateInstance(GUID_SysMouse, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  REGDB_E_CLASSNOTREG);
        // CLSID_DirectInput does not hand out the version 8 interface, and the failure again nulls
        // the out pointer.
        EXPECT_EQ(
            CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8A, &object),
            E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        // The outer pointer only needs to be non-null to ask for aggregation, which is refused.
        auto* outer = reinterpret_cast<IUnknown*>(&object);
        EXPECT_EQ(
            CoCreateInstance(CLSID_DirectInput, outer, CLSCTX_INPROC_SERVER, IID_IDirectInput7A, &object),
            CLASS_E_NOAGGREGATION);
        ASSERT_EQ(
            CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput7A, &object),
            S_OK);
        auto* directInput = static_cast<IDirectInput7A*>(object);
        void* device = nullptr;
        // An object made through COM must be initialised before it can create devices.
        EXPECT_EQ(directInput->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A, &device, nullptr),
                  DIERR_NOTINITIALIZED);
        // On this version 7 interface, Initialize refuses 0x0800 as a beta version and 0x0200 as
        // too old, and a null module handle is a parameter error.
        EXPECT_EQ(directInput->Initialize(GetModuleHandleA(nullptr), 0x0800), DIERR_BETADIRECTINPUTVERSION);
        EXPECT_EQ(directInput->Initialize(GetModuleHandleA(nullptr), 0x0200), DIERR_OLDDIRECTINPUTVERSION);
        EXPECT_EQ(directInput->Initialize(nullptr, 0x0700), DIERR_INVALIDPARAM);
        EXPECT_EQ(directInput->Release(), 0u);
        CoUninitialize();
    }).join();
}

class DirectInputLayerTest : public InputFixture {
protected:
    // The base SetUp runs first, then each test gets a fresh IDirectInput8A. TearDown releases it
    // before the base tears down.
    void SetUp() override {
        InputFixture::SetUp();
        ASSERT_EQ(DirectInput8Create(GetModuleHandleA(nullptr), 0x0800, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&directInput_), nullptr),
                  DI_OK);
    }
    void TearDown() override {
        Release(directInput_);
        InputFixture::TearDown();
    }
    // Collects a copy of each instance EnumDevices reports. The capture-less lambda converts to
    // the callback pointer and reaches the vector through the context argument.
    std::vector<DIDEVICEINSTANCEA> Enumerate(DWORD deviceClass, DWORD flags = DIEDFL_ATTACHEDONLY) {
        std::vector<DIDEVICEINSTANCEA> found;
        EXPECT_EQ(directInput_->EnumDevices(
                      deviceClass,
                      [](const DIDEVICEINSTANCEA* instance, LPVOID context) {
                          static_cast<std::vector<DIDEVICEINSTANCEA>*>(context)->push_back(*instance);
                          return DIENUM_CONTINUE;
                      },
                      &found, flags),
                  DI_OK);
        return found;
    }
    // A configured pad device for the first pad enumerated.
    IDirectInputDevice8A* OpenPad(DWORD level = kForegroundExclusive) {
        std::vector<DIDEVICEINSTANCEA> pads = Enumerate(DI8DEVCLASS_GAMECTRL);
        EXPECT_FALSE(pads.empty());
        // With no pad, the expectation above has already failed the test and nullptr is returned.
        // Otherwise the caller owns the device's reference.
        if (pads.empty()) return nullptr;
        IDirectInputDevice8A* device = nullptr;
        EXPECT_EQ(directInput_->CreateDevice(pads[0].guidInstance, &device, nullptr), DI_OK);
        EXPECT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
        EXPECT_EQ(device->SetCooperativeLevel(window_, level), DI_OK);
        return device;
    }
    // The header fields are size, header size, object and how. With DIPH_BYOFFSET, object is a
    // DIJOFS_ offset; with DIPH_DEVICE it must be 0.
    static HRESULT SetRange(IDirectInputDevice8A* device, DWORD how, DWORD object, LONG min, LONG max) {
        DIPROPRANGE range = {{sizeof range, sizeof(DIPROPHEADER), object, how}, min, max};
        return device->SetProperty(DIPROP_RANGE, &range.diph);
    }
    static HRESULT SetDeadZone(IDirectInputDevice8A* device, DWORD object, DWORD zone) {
        DIPROPDWORD value = {{sizeof value, sizeof(DIPROPHEADER), object, DIPH_BYOFFSET}, zone};
        return device->SetProperty(DIPROP_DEADZONE, &value.diph);
    }
    // Polls, then reads a DIJOYSTATE. The state starts zeroed, so a failed read returns zeros
    // after recording the failure.
    static DIJOYSTATE Read(IDirectInputDevice8A* device) {
        DIJOYSTATE state{};
        EXPECT_EQ(device->Poll(), DI_OK);
        EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
        return state;
    }

    IDirectInput8A* directInput_ = nullptr;
};

TEST_F(DirectInputLayerTest, EnumeratesByClassAndForceFeedback) {
    // Pads get motors by default, and the second is built without them. Enumeration follows attach
    // order, and the given name appears as both instance and product name.
    AttachPad({.name = "Shaking Pad"});
    AttachPad({.rumble = false, .name = "Still Pad"});
    const std::vector<DIDEVICEINSTANCEA> pads = Enumerate(DI8DEVCLASS_GAMECTRL);
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_STREQ(pads[0].tszInstanceName, "Shaking Pad");
    EXPECT_STREQ(pads[1].tszProductName, "Still Pad");
    EXPECT_NE(std::memcmp(&pads[0].guidInstance, &pads[1].guidInstance, sizeof(GUID)), 0);
    EXPECT_EQ(pads[0].dwDevType & 0xFF, DI8DEVTYPE_GAMEPAD);
    // The force-feedback flag leaves only the pad with motors.
    EXPECT_EQ(Enumerate(DI8DEVCLASS_GAMECTRL, DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK).size(), 1u);
    const std::vector<DIDEVICEINSTANCEA> all = Enumerate(DI8DEVCLASS_ALL);
    // The mouse comes first and the keyboard second, and the two pads make four.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[0].guidInstance == GUID_SysMouse);
    EXPECT_TRUE(all[1].guidInstance == GUID_SysKeyboard);
    EXPECT_EQ(Enumerate(DI8DEVCLASS_KEYBOARD).size(), 1u);
    // The callback can stop the enumeration.
    int calls = 0;
    directInput_->EnumDevices(
        DI8DEVCLASS_ALL,
        [](const DIDEVICEINSTANCEA*, LPVOID context) {
            ++*static_cast<int*>(context);
            return DIENUM_STOP;
        },
        &calls, 0);
    // Returning DIENUM_STOP ends the enumeration after one call.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(directInput_->EnumDevices(7, nullptr, nullptr, 0), DIERR_INVALIDPARAM);
}

// A DirectInput8 keyboard answers only IID_IDirectInputDevice8A and returns itself with an added
// reference. The next Release gives that reference back, so the device's own Release reaches 0.
TEST_F(DirectInputLayerTest, DevicesAnswerOnlyTheirVersionsInterface) {
    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(directInput_->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    void* other = nullptr;
    EXPECT_EQ(keyboard->QueryInterface(IID_IDirectInputDevice7A, &other), E_NOINTERFACE);
    ASSERT_EQ(keyboard->QueryInterface(IID_IDirectInputDevice8A, &other), S_OK);
    EXPECT_EQ(other, keyboard);
    static_cast<IUnknown*>(other)->Release();
    EXPECT_EQ(keyboard->Release(), 0u);

    // A version 7 object from DirectInputCreateEx creates only version 7 devices, and those refuse
    // the version 8 interface.
    IDirectInput7A* seven = nullptr;
    ASSERT_EQ(DirectInputCreateEx(GetModuleHandleA(nullptr), 0x0700, IID_IDirectInput7A,
                                  reinterpret_cast<void**>(&seven), nullptr),
              DI_OK);
    void* device = nullptr;
    EXPECT_EQ(seven->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice8A, &device, nullptr),
              DIERR_NOINTERFACE);
    ASSERT_EQ(seven->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A, &device, nullptr), DI_OK);
    auto* keyboard7 = static_cast<IDirectInputDevice7A*>(device);
    EXPECT_EQ(keyboard7->QueryInterface(IID_IDirectInputDevice8A, &other), E_NOINTERFACE);
    keyboard7->Release();
    seven->Release();
    GUID unknown = GUID_SysKeyboard;
    // Flipping bits in the keyboard GUID's last byte gives a GUID with no device registered under
    // it.
    unknown.Data4[7] ^= 0x55;
    IDirectInputDevice8A* none = nullptr;
    EXPECT_EQ(directInput_->CreateDevice(unknown, &none, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(DirectInputCreateEx(GetModuleHandleA(nullptr), 0x0700, IID_IDirectInput8A, &device, nullptr),
              DIERR_NOINTERFACE);
}

TEST_F(DirectInputLayerTest, FormatLevelAndAcquisitionRules) {
    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(directInput_->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    BYTE keys[256];
    EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    // The joystick format does not fit a keyboard, and a null format is refused.
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIJoystick), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
    ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
    // Both exclusive and non-exclusive, neither foreground nor background, or the unknown bit
    // 0x100 are parameter errors. Exclusive background is a valid combination that the keyboard
    // does not support.
    const struct {
        DWORD flags;
        HRESULT result;
    } levels[] = {{DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DIERR_INVALIDPARAM},
                  {DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
                  {DISCL_EXCLUSIVE | DISCL_BACKGROUND, DIERR_UNSUPPORTED},
                  {kBackgroundShared | 0x100, DIERR_INVALIDPARAM}};
    for (const auto& level : levels)
        EXPECT_EQ(keyboard->SetCooperativeLevel(window_, level.flags), level.result);
    EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, kBackgroundShared), E_HANDLE);
    ASSERT_EQ(keyboard->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    // Without focus, a foreground device cannot acquire.
    SetFocus(false);
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
    SetFocus(true);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // A second Acquire changes nothing. While the device is acquired, its format, level and event
    // handle cannot change.
    EXPECT_EQ(keyboard->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    EXPECT_EQ(keyboard->SetCooperativeLevel(window_, kBackgroundShared), DIERR_ACQUIRED);
    EXPECT_EQ(keyboard->SetEventNotification(nullptr), DIERR_ACQUIRED);
    // 100 bytes is not the keyboard's 256-byte state, and a null buffer is refused as well.
    EXPECT_EQ(keyboard->GetDeviceState(100, keys), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
    // Keyboard data needs no polling, so Poll reports no effect.
    EXPECT_EQ(keyboard->Poll(), DI_NOEFFECT);
    // A foreground device loses its acquisition with the foreground.
    SetFocus(false);
    // The loss is reported once, as DIERR_INPUTLOST, then as DIERR_NOTACQUIRED. Unacquire then has
    // nothing to undo.
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
    EXPECT_EQ(keyboard->Unacquire(), DI_NOEFFECT);
    keyboard->Release();
}

TEST_F(DirectInputLayerTest, OneExclusiveHolderAPad) {
    AttachPad();
    IDirectInputDevice8A* first = OpenPad();
    IDirectInputDevice8A* second = OpenPad();
    IDirectInputDevice8A* shared = OpenPad(kBackgroundShared);
    // Two exclusive devices share one pad. The second is refused while the first holds the pad,
    // the shared one is not, and the second succeeds once the first lets go.
    ASSERT_EQ(first->Acquire(), DI_OK);
    EXPECT_EQ(second->Acquire(), DIERR_OTHERAPPHASPRIO);
    EXPECT_EQ(shared->Acquire(), DI_OK);
    first->Unacquire();
    EXPECT_EQ(second->Acquire(), DI_OK);
    first->Release();
    second->Release();
    shared->Release();
}

TEST_F(DirectInputLayerTest, AxisPropertiesAreCheckedAndApplied) {
    const int pad = AttachPad();
    IDirectInputDevice8A* device = OpenPad();
    // Min equal to max is refused. Offset 2 falls inside the X field, and the pad has no slider.
    // DIPH_DEVICE needs object 0. A dead zone above 10000 is refused, as are a header size other
    // than sizeof(DIPROPHEADER) and a null header.
    EXPECT_EQ(SetRange(device, DIPH_BYOFFSET, DIJOFS_X, 10, 10), DIERR_INVALIDPARAM);
    EXPECT_EQ(SetRange(device, DIPH_BYOFFSET, DIJOFS_SLIDER(0), 0, 10), DIERR_OBJECTNOTFOUND);
    EXPECT_EQ(SetRange(device, DIPH_BYOFFSET, 2, 0, 10), DIERR_OBJECTNOTFOUND);
    EXPECT_EQ(SetRange(device, DIPH_DEVICE, 4, 0, 10), DIERR_INVALIDPARAM);
    EXPECT_EQ(SetDeadZone(device, DIJOFS_X, 10001), DIERR_INVALIDPARAM);
    DIPROPRANGE shortHeader = {{sizeof shortHeader, 8, DIJOFS_X, DIPH_BYOFFSET}, 0, 10};
    EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &shortHeader.diph), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->SetProperty(DIPROP_RANGE, nullptr), DIERR_INVALIDPARAM);

    // The default range is 0 to 65535, centre included.
    ASSERT_EQ(device->Acquire(), DI_OK);
    EXPECT_EQ(Read(device).lX, 32768);
    // Properties are set while the device is unacquired. The whole device gets -100 to 100, then Y
    // alone gets 0 to 1. X gets a dead zone of 5000 out of 10000, half its travel.
    device->Unacquire();
    ASSERT_EQ(SetRange(device, DIPH_DEVICE, 0, -100, 100), DI_OK);
    ASSERT_EQ(SetRange(device, DIPH_BYOFFSET, DIJOFS_Y, 0, 1), DI_OK);
    ASSERT_EQ(SetDeadZone(device, DIJOFS_X, 5000), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
    PlatformSetVirtualPadAxis(pad, 0, 16000);  // inside half the travel
    PlatformSetVirtualPadAxis(pad, 1, 32767);
    PlatformSetVirtualPadAxis(pad, 2, -32768);
    DIJOYSTATE state = Read(device);
    // 16000 lies inside the dead zone, so X reads the centre, 0. 32767 is Y's top, 1, and -32768
    // is Z's bottom, -100.
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 1);
    EXPECT_EQ(state.lZ, -100);
    EXPECT_EQ(state.rglSlider[0], 0);  // no such axis
    // Full travel past the dead zone still reaches the top of the range, 100.
    PlatformSetVirtualPadAxis(pad, 0, 32767);
    EXPECT_EQ(Read(device).lX, 100);
    // The triggers spread over the whole range, released at its bottom.
    PlatformSetVirtualPadAxis(pad, 4, 32767);
    state = Read(device);
    // Axis 4 fully pressed reads 100 on Rx, while the untouched axis behind Ry reads -100.
    EXPECT_EQ(state.lRx, 100);
    EXPECT_EQ(state.lRy, -100);

    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(directInput_->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    // The keyboard answers a range request with DIERR_UNSUPPORTED.
    EXPECT_EQ(SetRange(keyboard, DIPH_DEVICE, 0, 0, 10), DIERR_UNSUPPORTED);
    keyboard->Release();
    device->Release();
}

TEST_F(DirectInputLayerTest, UnpluggedPadIsLostUntilItComesBack) {
    int pad = AttachPad();
    IDirectInputDevice8A* device = OpenPad();
    ASSERT_EQ(device->Acquire(), DI_OK);
    DIJOYSTATE state;
    // After the pad is detached, Poll reports the loss and the device is no longer acquired.
    // Acquire then reports DIERR_UNPLUGGED, device info is lost and enumeration finds no pad.
    DetachPad(pad);
    EXPECT_EQ(device->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->Acquire(), DIERR_UNPLUGGED);
    DIDEVICEINSTANCEA info{};
    info.dwSize = sizeof info;
    EXPECT_EQ(device->GetDeviceInfo(&info), DIERR_INPUTLOST);
    EXPECT_TRUE(Enumerate(DI8DEVCLASS_GAMECTRL).empty());
    // The same device object takes up the newly attached pad, acquires again and sees button 1
    // pressed as 0x80.
    pad = AttachPad();
    PlatformSetVirtualPadButton(pad, 1, true);
    ASSERT_EQ(device->Acquire(), DI_OK);
    EXPECT_EQ(Read(device).rgbButtons[1], 0x80);
    info.dwSize = 100;
    EXPECT_EQ(device->GetDeviceInfo(&info), DIERR_INVALIDPARAM);
    device->Release();
}

TEST_F(DirectInputLayerTest, NotificationEventsSignalNewInput) {
    const int pad = AttachPad();
    IDirectInputDevice8A* device = OpenPad();
    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(directInput_->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    keyboard->SetDataFormat(&c_dfDIKeyboard);
    keyboard->SetCooperativeLevel(window_, kBackgroundShared);
    // Both events are manual-reset and start unsignalled, so a wait with a 0 timeout only samples
    // whether input has set them.
    HANDLE padEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE keyEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(device->SetEventNotification(padEvent), DI_OK);
    ASSERT_EQ(keyboard->SetEventNotification(keyEvent), DI_OK);
    // Nothing is signalled for a device that is not acquired.
    PressKey("Z");
    PlatformSetVirtualPadButton(pad, 0, true);
    Pump();
    EXPECT_EQ(WaitForSingleObject(keyEvent, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(padEvent, 0), WAIT_TIMEOUT);
    ASSERT_EQ(device->Acquire(), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // Releasing the key and the button after acquiring counts as new input and sets both events.
    PressKey("Z", false);
    PlatformSetVirtualPadButton(pad, 0, false);
    Pump();
    EXPECT_EQ(WaitForSingleObject(keyEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(padEvent, 0), WAIT_OBJECT_0);
    keyboard->Release();
    device->Release();
    CloseHandle(padEvent);
    CloseHandle(keyEvent);
}

// Fills DIEFFECT in field order: size, flags for object-offset axes and Cartesian direction,
// duration in microseconds, no sample period, gain out of 10000, no trigger, two axes, direction,
// no envelope, then the type-specific block. It keeps the caller's pointers, so a later change to
// *force is sent by SetParameters.
DIEFFECT EffectParameters(DWORD* axes, LONG* direction, DICONSTANTFORCE* force, DWORD gain, DWORD duration) {
    return DIEFFECT{sizeof(DIEFFECT),
                    DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN,
                    duration,
                    0,
                    gain,
                    DIEB_NOTRIGGER,
                    0,
                    2,
                    axes,
                    direction,
                    nullptr,
                    sizeof *force,
                    force,
                    0};
}

TEST_F(DirectInputLayerTest, EffectsDriveTheMotorsWhileHeldExclusively) {
    const int pad = AttachPad();
    IDirectInputDevice8A* device = OpenPad();
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};
    DICONSTANTFORCE force = {-10000};
    DIEFFECT parameters = EffectParameters(axes, direction, &force, 5000, INFINITE);
    IDirectInputEffect* effect = nullptr;
    GUID unknown = GUID_Sine;
    unknown.Data1 += 1;
    // An unregistered effect GUID gives DIERR_DEVICENOTREG. A short dwSize, a type-specific size
    // other than DICONSTANTFORCE's, or a gain above 10000 is a parameter error, and none of these
    // writes an effect.
    EXPECT_EQ(device->CreateEffect(unknown, &parameters, &effect, nullptr), DIERR_DEVICENOTREG);
    DIEFFECT bad = parameters;
    bad.dwSize = 8;
    EXPECT_EQ(device->CreateEffect(GUID_ConstantForce, &bad, &effect, nullptr), DIERR_INVALIDPARAM);
    bad = parameters;
    bad.cbTypeSpecificParams = sizeof(DIPERIODIC);
    EXPECT_EQ(device->CreateEffect(GUID_ConstantForce, &bad, &effect, nullptr), DIERR_INVALIDPARAM);
    bad = parameters;
    bad.dwGain = 10001;
    EXPECT_EQ(device->CreateEffect(GUID_ConstantForce, &bad, &effect, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(effect, nullptr);

    ASSERT_EQ(device->CreateEffect(GUID_ConstantForce, &parameters, &effect, nullptr), DI_OK);
    // Starting an effect needs the pad acquired exclusively.
    EXPECT_EQ(effect->Start(1, 0), DIERR_NOTEXCLUSIVEACQUIRED);
    ASSERT_EQ(device->Acquire(), DI_OK);
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    // Magnitude -10000 with its sign dropped, at gain 5000, is half of 65535, so the low motor
    // gets 32767 and the high motor stays at 0.
    EXPECT_EQ(PlatformVirtualPadRumble(pad).low, 32767);  // full force at half gain
    EXPECT_EQ(PlatformVirtualPadRumble(pad).high, 0);
    force.lMagnitude = 2000;
    ASSERT_EQ(effect->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS), DI_OK);
    // 2000 at half gain is 65535 * 2000 / 10000 / 2 = 6553.5, cut to 6553.
    EXPECT_EQ(PlatformVirtualPadRumble(pad).low, 6553);
    device->Unacquire();
    // Unacquiring stops the motors at once. Start must be called again after reacquiring.
    EXPECT_EQ(PlatformVirtualPadRumble(pad).low, 0);
    ASSERT_EQ(device->Acquire(), DI_OK);
    EXPECT_EQ(PlatformVirtualPadRumble(pad).low, 0);  // unacquiring stopped it
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    EXPECT_EQ(PlatformVirtualPadRumble(pad).low, 6553);
    EXPECT_EQ(effect->Stop(), DI_OK);
    EXPECT_EQ(PlatformVirtualPadRumble(pad).low, 0);
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    // Releasing a running effect's last reference turns the motor off.
    EXPECT_EQ(effect->Release(), 0u);
    EXPECT_EQ(PlatformVirtualPadRumble(pad).low, 0);
    device->Release();
}

TEST_F(DirectInputLayerTest, TimedEffectRunsOut) {
    const int pad = AttachPad();
    IDirectInputDevice8A* device = OpenPad();
    ASSERT_EQ(device->Acquire(), DI_OK);
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};
    DICONSTANTFORCE force = {10000};
    DIEFFECT parameters = EffectParameters(axes, direction, &force, 10000, 2000);  // 2 ms
    IDirectInputEffect* effect = nullptr;
    ASSERT_EQ(device->CreateEffect(GUID_ConstantForce, &parameters, &effect, nullptr), DI_OK);
    // Full force at full gain gives 65535. Once 5 ms have passed, reading the device finds the
    // motor stopped.
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    EXPECT_EQ(PlatformVirtualPadRumble(pad).low, 65535);
    Sleep(5);
    Read(device);
    EXPECT_EQ(PlatformVirtualPadRumble(pad).low, 0);
    effect->Release();
    device->Release();
}

TEST_F(DirectInputLayerTest, EffectsNeedAPadWithMotors) {
    AttachPad({.rumble = false});
    IDirectInputDevice8A* device = OpenPad();
    IDirectInputEffect* effect = nullptr;
    // A pad without motors and a keyboard both answer DIERR_UNSUPPORTED even with null parameters.
    // When the out pointer is null as well, the keyboard answers DIERR_INVALIDPARAM instead.
    EXPECT_EQ(device->CreateEffect(GUID_ConstantForce, nullptr, &effect, nullptr), DIERR_UNSUPPORTED);
    IDirectInputDevice8A* keyboard = nullptr;
    ASSERT_EQ(directInput_->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    EXPECT_EQ(keyboard->CreateEffect(GUID_ConstantForce, nullptr, &effect, nullptr), DIERR_UNSUPPORTED);
    EXPECT_EQ(keyboard->CreateEffect(GUID_ConstantForce, nullptr, nullptr, nullptr), DIERR_INVALIDPARAM);
    keyboard->Release();
    device->Release();
}

}  // namespace
