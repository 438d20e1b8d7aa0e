// The network subsystem as start-up, shutdown, the window procedure and the
// pump call it: the HTTP transfer table, servicing and the end of the network.
#pragma once

#include "network/http_transfer.h"
#include "network/network_handle.h"
#include "platform/kernel/win32.h"

constexpr int HTTP_HANDLE_SLOTS = 100;

struct HttpHandleTableBlock {
    HttpHandleData* Slots[HTTP_HANDLE_SLOTS];  // null for a free slot
    int Count;                                 // used slots
};
extern HttpHandleTableBlock HttpHandleTable;
