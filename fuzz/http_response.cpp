// An arbitrary response from a loopback server to a GET, POST or HEAD
// transfer into memory or a file, after which the server closes: the
// transfer must end (a transfer still running long after the close is a
// hang), and ending it must leave nothing behind.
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
    StepHttpHandle(slot);  // the request goes out
    network_setup::PeerSendAll(server, data + 1, static_cast<int>(size - 1));
    network_setup::DrainPeer(server);
    closesocket(server);
    const bool ended =
        network_setup::PumpUntil([&] { return HttpHandleTable.Slots[slot]->Result != HTTP_RESULT_RUNNING; },
                                 [] {
                                     ProcessNetWorkMessages(1);
                                     StepAllHttpHandles();
                                 },
                                 2000);
    if (!ended) std::abort();
    const bool succeeded = HttpHandleTable.Slots[slot]->Result == HTTP_RESULT_SUCCESS;
    DeleteHttpHandle(slot);
    if (succeeded) TrackedFree(buffer);
    return 0;
}
