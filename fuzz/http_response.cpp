// An arbitrary response from a loopback server to a GET, POST or HEAD
// transfer into memory or a file, after which the server closes: the
// transfer must end (a transfer still running long after the close is a
// hang), within its limits (a head no longer than the cap, a body count that
// never wraps), and ending it must leave nothing behind. The head's cap is
// set low so that responses of fuzzing size reach it, and some transfers
// start a file body with its count near its end.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/network_setup.h"

namespace {

SOCKET g_Listener = INVALID_SOCKET;
int g_Port = 0;

bool Started() {
    static const bool started = [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0 || network_setup::StartNetWork() != 0) return false;
        HttpHeaderByteLimit = 2048;
        g_Listener = network_setup::PeerListen(&g_Port);
        return g_Listener != INVALID_SOCKET;
    }();
    return started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 16) || !Started()) return 0;
    const int method = data[0] % 3;
    const bool memory = (data[0] & 4) != 0;
    const bool nearTheEnd = (data[0] & 8) != 0;
    void* buffer = nullptr;
    HANDLE file = nullptr;
    if (!memory)
        file = CreateFileA("fuzz-http-body.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    const int slot =
        network_setup::CreateHttpTransfer(method, g_Port, "/fuzz", file, memory ? &buffer : nullptr,
                                          method == HTTP_METHOD_POST ? "body" : nullptr, 4);
    if (slot < 0) {
        if (file && file != INVALID_HANDLE_VALUE) CloseHandle(file);
        return 0;
    }
    SOCKET server = accept(g_Listener, nullptr, nullptr);
    HttpHandleData* d = HttpHandleTable.Slots[slot];
    if (nearTheEnd && !memory) d->ReceivedSize = INT_MAX - 1000;  // a body in memory counts from 0
    StepHttpHandle(slot);                                         // the request goes out
    network_setup::PeerSendAll(server, data + 1, static_cast<int>(size - 1));
    network_setup::DrainPeer(server);
    closesocket(server);
    int passBody = 0;
    const bool ended = network_setup::PumpUntil([&] { return d->Result != HTTP_RESULT_RUNNING; },
                                                [&] {
                                                    const int before = d->ReceivedSize;
                                                    ProcessNetWorkMessages(1);
                                                    StepAllHttpHandles();
                                                    if (d->ReceivedSize - before > passBody)
                                                        passBody = d->ReceivedSize - before;
                                                },
                                                2000);
    if (!ended || d->HeaderBytes > HttpHeaderByteLimit || d->ReceivedSize < 0 ||
        passBody > NETWORK_MAX_BYTES_PER_PASS)
        std::abort();
    const bool succeeded = d->Result == HTTP_RESULT_SUCCESS;
    DeleteHttpHandle(slot);
    if (succeeded) TrackedFree(buffer);
    return 0;
}
