// A peer's byte stream, arbitrary, fed over loopback into a framed network
// handle: the receive pass takes length prefixes and payloads from it while
// the program side reads, peeks and asks for the data length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/network_setup.h"

namespace {

bool Started() {
    static const bool started = [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0 || network_setup::StartNetWork() != 0) return false;
        SetNetWorkMaxMessageSize(1 << 20);  // larger prefixes fail the handle as well
        return network_setup::Listen() > 0;
    }();
    return started;
}

void TakeWhatIsThere(int handle) {
    static std::vector<char> buffer(1 << 16);
    const int waiting = GetNetWorkDataLength(handle);
    if (waiting > 0) {
        const int length =
            waiting < static_cast<int>(buffer.size()) ? waiting : static_cast<int>(buffer.size());
        NetWorkRecvToPeek(handle, buffer.data(), length);
        NetWorkRecv(handle, buffer.data(), length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16) || !Started()) return 0;
    const int port = network_setup::PortOf(NetWorkSystem.HandleTable[NETWORK_LISTEN_SLOT]->Socket);
    SOCKET peer = network_setup::PeerConnect(port);
    if (peer == INVALID_SOCKET) return 0;
    const int before = NetWorkSystem.HandleList.Head.Next->Id;
    if (!network_setup::PumpUntil([&] { return NetWorkSystem.HandleList.Head.Next->Id != before; })) {
        closesocket(peer);
        return 0;
    }
    const int handle = network_setup::NewestHandle();
    // The first byte chooses how the stream is cut into sends.
    const std::size_t piece = 1 + (size > 0 ? data[0] % 97 : 0);
    for (std::size_t offset = 0; offset < size; offset += piece) {
        const std::size_t length = size - offset < piece ? size - offset : piece;
        network_setup::PeerSendAll(peer, data + offset, static_cast<int>(length));
        ProcessNetWorkMessages(0);
        if (FindNetWorkHandleData(handle) != nullptr) TakeWhatIsThere(handle);
    }
    closesocket(peer);
    for (int pass = 0; pass < 8 && FindNetWorkHandleData(handle) != nullptr; ++pass) {
        TakeWhatIsThere(handle);
        GetNetWorkAcceptState(handle);
        ProcessNetWorkMessages(1);
    }
    if (FindNetWorkHandleData(handle) != nullptr) CloseNetWorkHandle(handle);
    return 0;
}
