// The media control interface of a system without a sequencer: the engine
// never opens a device, so there is none to command.
#include "platform/dsound/mmsystem.h"

MCIERROR mciSendCommandA(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR) { return MCIERR_INVALID_DEVICE_ID; }
