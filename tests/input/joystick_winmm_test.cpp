// The multimedia joystick calls over virtual pads: capabilities, positions,
// buttons and hat, ids that outlive unplugging, and refused arguments.
#include "input_fixture.h"
#include "platform/dinput/joystickapi.h"

namespace {

using input_test::InputFixture;

class JoystickCallsTest : public InputFixture {
protected:
    // Sets dwSize before the call because a record of the wrong size is refused (see the 40-byte
    // case below), and asks for every field with JOY_RETURNALL. The record is returned whatever
    // the result, so callers can check fields after an expected error.
    static JOYINFOEX Position(UINT id, MMRESULT expected = JOYERR_NOERROR) {
        JOYINFOEX info{};
        info.dwSize = sizeof info;
        info.dwFlags = JOY_RETURNALL;
        EXPECT_EQ(joyGetPosEx(id, &info), expected);
        return info;
    }
    // Passes the full record size; a smaller size is refused with MMSYSERR_INVALPARAM, as the
    // 100-byte call below shows.
    static JOYCAPSA Caps(UINT id, MMRESULT expected = JOYERR_NOERROR) {
        JOYCAPSA caps{};
        EXPECT_EQ(joyGetDevCapsA(id, &caps, sizeof caps), expected);
        return caps;
    }
};

TEST_F(JoystickCallsTest, CapabilitiesDescribeEachPad) {
    AttachPad({.name = "Full Pad"});
    AttachPad({.gameController = false, .axes = 2, .buttons = 5, .hats = 0, .name = "Two Axes"});
    // The count is 16 with only two pads attached, so it gives the number of ids (0 to 15), not
    // the number of pads.
    EXPECT_EQ(joyGetNumDevs(), 16u);
    const JOYCAPSA full = Caps(0);
    EXPECT_STREQ(full.szPname, "Full Pad");
    // A game-controller pad reports Z, R, U, V and a four-direction hat, six axes in all, each
    // running from 0 to 65535.
    EXPECT_EQ(full.wCaps,
              JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASV | JOYCAPS_HASPOV | JOYCAPS_POV4DIR);
    EXPECT_EQ(full.wNumAxes, 6u);
    EXPECT_EQ(full.wXmax, 65535u);
    const JOYCAPSA plain = Caps(1);
    EXPECT_STREQ(plain.szPname, "Two Axes");
    // A plain two-axis stick without hats sets no capability bit.
    EXPECT_EQ(plain.wCaps, 0u);
    EXPECT_EQ(plain.wNumAxes, 2u);
    EXPECT_EQ(plain.wNumButtons, 5u);
    // Id 2 is in range but has no pad, and id 16 is past the last id; the capability call refuses
    // both with JOYERR_PARMS.
    Caps(2, JOYERR_PARMS);
    Caps(16, JOYERR_PARMS);
    JOYCAPSA small{};
    EXPECT_EQ(joyGetDevCapsA(0, &small, 100), MMSYSERR_INVALPARAM);
    EXPECT_EQ(joyGetDevCapsA(0, nullptr, sizeof small), MMSYSERR_INVALPARAM);
}

TEST_F(JoystickCallsTest, PositionsButtonsAndHat) {
    const int pad = AttachPad();
    Caps(0);
    // Axes 0 to 3 read as value + 32768: -32768 gives 0, 32767 gives 65535, -1 gives 32767, and
    // axis 2, left at 0, gives 32768 in dwZpos. Axis 4 at 32767 reads 65535, but axis 5, left at
    // 0, reads 0 in dwVpos.
    PlatformSetVirtualPadAxis(pad, 0, -32768);
    PlatformSetVirtualPadAxis(pad, 1, 32767);
    PlatformSetVirtualPadAxis(pad, 3, -1);
    PlatformSetVirtualPadAxis(pad, 4, 32767);
    PlatformSetVirtualPadButton(pad, 0, true);
    PlatformSetVirtualPadButton(pad, 6, true);   // Start, button 7
    PlatformSetVirtualPadButton(pad, 11, true);  // d-pad up
    const JOYINFOEX info = Position(0);
    EXPECT_EQ(info.dwXpos, 0u);
    EXPECT_EQ(info.dwYpos, 65535u);
    EXPECT_EQ(info.dwZpos, 32768u);
    EXPECT_EQ(info.dwRpos, 32767u);
    EXPECT_EQ(info.dwUpos, 65535u);
    EXPECT_EQ(info.dwVpos, 0u);
    // Pad button 0 lands on bit 0 and button 6 on bit 7. The d-pad press sets no button bit, so
    // dwButtonNumber counts just the two set bits.
    EXPECT_EQ(info.dwButtons, (1u << 0) | (1u << 7));
    EXPECT_EQ(info.dwButtonNumber, 2u);
    // Held d-pad up reads as hat angle 0; with no direction held the hat reads JOY_POVCENTERED.
    EXPECT_EQ(info.dwPOV, 0u);
    EXPECT_EQ(info.dwFlags, JOY_RETURNALL);
    PlatformSetVirtualPadButton(pad, 11, false);
    EXPECT_EQ(Position(0).dwPOV, JOY_POVCENTERED);
}

// Unplugging keeps the id. Position reads on id 0 report JOYERR_UNPLUGGED, the capability call
// refuses id 0, and the second pad stays at id 1 instead of moving down.
TEST_F(JoystickCallsTest, IdsOutliveUnpluggingAndComeBack) {
    int first = AttachPad({.name = "First"});
    AttachPad({.name = "Second"});
    Caps(0);
    DetachPad(first);
    Position(0, JOYERR_UNPLUGGED);
    EXPECT_STREQ(Caps(1).szPname, "Second");
    Caps(0, JOYERR_PARMS);
    // The newly attached pad takes id 0 again, and both calls succeed on it.
    first = AttachPad({.name = "First"});
    EXPECT_STREQ(Caps(0).szPname, "First");
    Position(0);
}

TEST_F(JoystickCallsTest, RefusesBadRecordsAndIds) {
    AttachPad();
    Caps(0);
    JOYINFOEX info{};
    // A dwSize of 40 does not match the record, so the call is refused before reading anything.
    info.dwSize = 40;
    EXPECT_EQ(joyGetPosEx(0, &info), MMSYSERR_INVALPARAM);
    EXPECT_EQ(joyGetPosEx(0, nullptr), MMSYSERR_INVALPARAM);
    Position(16, JOYERR_PARMS);
    // Position reads separate the two cases: id 16 is out of range (JOYERR_PARMS), while id 5 is
    // in range with no pad (JOYERR_UNPLUGGED).
    Position(5, JOYERR_UNPLUGGED);
}

}  // namespace
