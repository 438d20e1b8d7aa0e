// What the Direct3D side's files share about device records.
#pragma once

#include "graphics/d3d/d3d_device.h"

// The record an operation works on: in use and with a device while the
// Direct3D object exists; null otherwise, and the operation answers -1.
D3DDeviceData* D3DLiveRecord(int record);

// Sends a render state when forced or when it differs from its cache, and
// stores it there; -1 (and nothing stored) when the device refuses.
int SendRenderState(D3DDeviceData& rec, int& cache, D3DRENDERSTATETYPE state, int value);
// The same for a texture-stage state kept as a 16-bit value.
int SendStageState(D3DDeviceData& rec, int stage, int16_t& cache, D3DTEXTURESTAGESTATETYPE state, int value);
// Sets a stage's texture when forced or when it differs from its cache.
int SendStageTexture(D3DDeviceData& rec, int stage, IDirectDrawSurface7* texture);
