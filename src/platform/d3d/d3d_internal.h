// Shared pieces of the Direct3D side of the layer: the driver profile, the
// call record, and device creation.
#pragma once

#include <string>

#include "platform/d3d/d3d.h"
#include "platform/ddraw/ddraw_objects.h"

namespace platform_d3d {

// The profile in force; Load's busy answers count down in it.
PlatformDirect3DProfile& Profile();
// The description of one device the profile offers.
D3DDEVICEDESC7 DescribeDevice(const GUID& deviceId);
bool IsOfferedDevice(const GUID& deviceId);

bool IsRecording();
void RecordCall(const std::string& text);

// The formats EnumTextureFormats reports, in order; returns how many.
int TextureFormats(DDPIXELFORMAT* formats, int capacity);

// A device rendering into target (which it references); direct3D is the
// object that made it, kept alive as long as the device.
HRESULT CreateDevice(IDirect3D7* direct3D, const GUID& deviceId, platform_ddraw::Surface* target,
                     IDirect3DDevice7** device);

}  // namespace platform_d3d
