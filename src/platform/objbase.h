// COM start-up per thread. The layer's objects are created directly, so
// start-up only counts.
#pragma once

#include "platform/win32.h"

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// S_OK for the thread's first start-up, S_FALSE for a nested one.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
// Test hook: the next CoInitialize calls fail with E_FAIL while set.
void PlatformSetCoInitializeFailure(bool fail);
