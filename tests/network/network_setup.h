// The pieces the engine leaves to its user, built for tests, benchmarks and
// fuzzing only: starting the network with its window, a listening record,
// connections made from this side, HTTP transfers, and plain peer sockets.
// Everything runs over 127.0.0.1.
#pragma once

#include <cstring>

#include "network/network.h"
#include "network/network_data.h"
#include "platform/window/winuser.h"
#include "platform/winsock/winsock.h"
#include "system/services/handle.h"
#include "system/services/list.h"
#include "system/services/memory.h"

namespace network_setup {

inline LRESULT NetWorkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NETWORK_SOCKET_EVENT) return OnNetWorkSocketEvent(wParam, lParam);
    if (message == WM_DESTROY) {
        NetWorkSystem.WindowClosedFlag = 1;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Windows Sockets, the handle list, the network window (message-only, so no
// display is needed) and the started flag. 0, or -1.
inline int StartNetWork() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return -1;
    InitHandleList(&NetWorkSystem.HandleList.Head, &NetWorkSystem.HandleList.Tail);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = NetWorkWindowProc;
    windowClass.lpszClassName = "MorvelNetWorkWindow";
    RegisterClassExA(&windowClass);  // 0 when an earlier start registered it
    HWND window =
        CreateWindowExA(0, "MorvelNetWorkWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        WSACleanup();
        return -1;
    }
    NetWorkSystem.NetWorkWindow = window;
    NetWorkSystem.WindowClosedFlag = 0;
    NetWorkSystem.StartedFlag = 1;
    return 0;
}

inline sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<WORD>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline int PortOf(SOCKET s) {
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return ntohs(address.sin_port);
}

inline int TakeCheckCode() {
    int code = NetWorkSystem.NextCheckCode;
    NetWorkSystem.NextCheckCode = code == HANDLE_CHECK_CODE_MAX ? 0 : code + 1;
    return code;
}

// Puts a zeroed, open record into a slot and the list; returns its handle.
inline int AddRecord(int slot, SOCKET s, NetWorkHandleData** out = nullptr) {
    auto* data = static_cast<NetWorkHandleData*>(TrackedAllocZero(sizeof(NetWorkHandleData)));
    data->UseFlag = 1;
    data->Reserved1 = 1;
    data->Socket = s;
    data->CheckCode = TakeCheckCode();
    const int handle = MakeResourceHandle(HANDLETYPE_NETWORK, data->CheckCode, slot);
    NetWorkSystem.HandleTable[slot] = data;
    AddHandleListNode(&NetWorkSystem.HandleList.Head, &data->ListNode, handle, data);
    if (out) *out = data;
    return handle;
}

// The listening record in its slot, on 127.0.0.1 and a free port; the port,
// or -1.
inline int Listen() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(0);
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, SOMAXCONN) != 0)
        return -1;
    NetWorkHandleData* data = nullptr;
    AddRecord(NETWORK_LISTEN_SLOT, s, &data);
    data->ConnectFlag = 1;  // never meets the pump's closing condition
    if (WSAAsyncSelect(s, NetWorkSystem.NetWorkWindow, WM_NETWORK_SOCKET_EVENT, FD_ACCEPT) != 0) return -1;
    return PortOf(s);
}

inline int FreeConnectionSlot() {
    for (int slot = 0; slot < NETWORK_CONNECTION_SLOTS; ++slot)
        if (NetWorkSystem.HandleTable[slot] == nullptr) return slot;
    return -1;
}

// A connection from this side, made as an accepted one is; ConnectFlag comes
// with the connect notification. The handle, or -1.
inline int Connect(int port, bool framed, bool autoClose) {
    const int slot = FreeConnectionSlot();
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (slot < 0 || s == INVALID_SOCKET) return -1;
    NetWorkHandleData* data = nullptr;
    const int handle = AddRecord(slot, s, &data);
    data->FramedFlag = framed ? 1 : 0;
    data->AutoCloseFlag = autoClose ? 1 : 0;
    WSAAsyncSelect(s, NetWorkSystem.NetWorkWindow, WM_NETWORK_SOCKET_EVENT,
                   FD_READ | FD_WRITE | FD_CLOSE | FD_CONNECT);
    sockaddr_in address = LoopbackAddress(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        CloseNetWorkHandle(handle);
        return -1;
    }
    return handle;
}

// Runs `step` until `done` holds; false when it does not within about
// `milliseconds` (the loop yields the processor now and then).
template <class Done, class Step>
bool PumpUntil(Done done, Step step, int milliseconds = 5000) {
    for (int round = 0; round < milliseconds * 20; ++round) {
        if (done()) return true;
        step();
        if (round % 20 == 19) Sleep(1);
    }
    return done();
}
template <class Done>
bool PumpUntil(Done done, int milliseconds = 5000) {
    return PumpUntil(
        done, [] { ProcessNetWorkMessages(0); }, milliseconds);
}

inline NetWorkHandleData* Record(int handle) { return FindNetWorkHandleData(handle); }
// The handle of the newest record (an accepted connection lands first).
inline int NewestHandle() { return NetWorkSystem.HandleList.Head.Next->Id; }

// A connected raw handle to 127.0.0.1:port and an HTTP transfer on it in a
// free slot; the slot, or -1 (also for a host or path that would not fit
// its field). `post` is copied into tracked memory.
inline int CreateHttpTransfer(int method, int port, const char* path, HANDLE file, void** bufferOut,
                              const void* post = nullptr, int postSize = 0, const char* host = "127.0.0.1") {
    if (std::strlen(host) >= HTTP_HOST_BYTES || std::strlen(path) >= HTTP_PATH_BYTES) return -1;
    int slot = 0;
    while (slot < HTTP_HANDLE_SLOTS && HttpHandleTable.Slots[slot] != nullptr) ++slot;
    if (slot == HTTP_HANDLE_SLOTS) return -1;
    const int handle = Connect(port, false, false);
    if (handle < 0) return -1;
    if (!PumpUntil([&] { return Record(handle)->ConnectFlag == 1; })) {
        CloseNetWorkHandle(handle);
        return -1;
    }
    auto* d = static_cast<HttpHandleData*>(TrackedAllocZero(sizeof(HttpHandleData)));
    d->Method = method;
    d->Result = HTTP_RESULT_RUNNING;
    d->ErrorType = HTTP_ERROR_NONE;
    d->ContentLength = -1;
    d->NetWorkHandle = handle;
    d->DestinationType = bufferOut ? HTTP_DESTINATION_MEMORY : HTTP_DESTINATION_FILE;
    d->FileHandle = bufferOut ? nullptr : file;
    d->BufferOut = bufferOut;
    std::strcpy(d->Host, host);
    std::strcpy(d->Path, path);
    d->Port = port;
    if (post) {
        d->PostData = static_cast<unsigned char*>(TrackedAlloc(static_cast<std::size_t>(postSize)));
        std::memcpy(d->PostData, post, static_cast<std::size_t>(postSize));
        d->PostDataSize = postSize;
    }
    HttpHandleTable.Slots[slot] = d;
    ++HttpHandleTable.Count;
    return slot;
}

// ------------------------------------------------------------ plain peers
// Blocking sockets of the same layer, as a program on the other end would
// use them.
inline SOCKET PeerConnect(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return s;
}

inline SOCKET PeerListen(int* port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(0);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    *port = PortOf(s);
    return s;
}

inline bool PeerSendAll(SOCKET s, const void* data, int length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        int sent = send(s, p, length, 0);
        if (sent <= 0) return false;
        p += sent;
        length -= sent;
    }
    return true;
}

inline void SetBlocking(SOCKET s, bool blocking) {
    ULONG nonBlocking = blocking ? 0 : 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
}

// Reads and drops whatever has arrived on a peer socket.
inline void DrainPeer(SOCKET s) {
    SetBlocking(s, false);
    char sink[4096];
    while (recv(s, sink, sizeof sink, 0) > 0) {}
    SetBlocking(s, true);
}

// Reads exactly `length` bytes from a peer socket while the engine keeps
// running `step` (so the engine's side can go on sending); false when they
// do not come in time.
template <class Step>
bool PeerReceive(SOCKET s, void* buffer, int length, Step step, int milliseconds = 5000) {
    SetBlocking(s, false);
    char* p = static_cast<char*>(buffer);
    int got = 0;
    bool done = PumpUntil([&] { return got == length; },
                          [&] {
                              int n = recv(s, p + got, length - got, 0);
                              if (n > 0) got += n;
                              step();
                          },
                          milliseconds);
    SetBlocking(s, true);
    return done;
}
inline bool PeerReceive(SOCKET s, void* buffer, int length) {
    return PeerReceive(s, buffer, length, [] { ProcessNetWorkMessages(0); });
}

}  // namespace network_setup
