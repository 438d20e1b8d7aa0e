// No transfer can be started yet, so the table stays empty and every service
// finds nothing to do; the network itself comes with its subsystem.
#include "network/network.h"

HttpHandleTableBlock HttpHandleTable = {};

int DeleteAllHttpHandles() {
    HttpHandleTable = HttpHandleTableBlock{};
    return 0;
}
int TerminateNetWork() { return 0; }
int ProcessNetWorkMessages(int) { return 0; }
int StepHttpHandle(int) { return 0; }
int StepAllHttpHandles() {
    int stepped = 0;
    for (int slot = 0; slot < HTTP_HANDLE_SLOTS && stepped < HttpHandleTable.Count; ++slot) {
        if (!HttpHandleTable.Slots[slot]) continue;
        StepHttpHandle(slot);
        ++stepped;
    }
    return 0;
}
LRESULT OnNetWorkSocketEvent(WPARAM, LPARAM) { return 0; }
