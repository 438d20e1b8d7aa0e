// Network handles and the socket notifications that keep them current.
#include "network/network_handle.h"

#include <cstdarg>

#include "network/network_data.h"
#include "platform/window/winuser.h"
#include "system/services/clock.h"
#include "system/services/handle.h"
#include "system/services/memory.h"
#include "system/services/text.h"

NetWorkSystemState NetWorkSystem = {};
bool NetWorkNoticesSeen = false;

namespace {

int g_MaxMessageSize = NETWORK_DEFAULT_MAX_MESSAGE_SIZE;

// One call of ProcessNetWorkMessages serves at most this many distinct
// notices, takes at most kAcceptsPerCall arriving connections and closes at
// most kClosesPerCall lost ones (each close costs the system's TCP close), so
// that no peer, and no crowd of them, holds the pump for long; the rest wait
// for the next call.
constexpr int kNoticesPerCall = 64;
constexpr int kAcceptsPerCall = 64;
constexpr int kClosesPerCall = 64;

int SlotHandle(int slot, int checkCode) { return MakeResourceHandle(HANDLETYPE_NETWORK, checkCode, slot); }

// Undoes a half-made accept: nothing of it stays behind.
int DiscardAcceptedRecord(int slot, NetWorkHandleData* data) {
    RemoveHandleListNode(&data->ListNode);
    if (data->Socket != 0 && data->Socket != INVALID_SOCKET) closesocket(data->Socket);
    TerminateRingBuffer(&data->RecvRing);
    TerminateRingBuffer(&data->SendRing);
    TrackedFree(data);
    NetWorkSystem.HandleTable[slot] = nullptr;
    return -1;
}

bool MillisecondsLeft(DWORD start) {
    return static_cast<std::int32_t>(ReadMillisecondTimer() - start) < NETWORK_DRAIN_MILLISECONDS;
}

}  // namespace

void SetNetWorkMaxMessageSize(int bytes) { g_MaxMessageSize = bytes < 0 ? 0 : bytes; }
int GetNetWorkMaxMessageSize() { return g_MaxMessageSize; }

NetWorkHandleData* FindNetWorkHandleData(int handle) {
    return FindResourceHandleRecord(handle, HANDLETYPE_NETWORK, NetWorkSystem.HandleTable,
                                    NETWORK_TABLE_SLOTS);
}

int CheckNetWorkHandleUsable(const NetWorkHandleData* data, const char* operationName,
                             const char* failedName) {
    if (data->UseFlag == 0)
        return WriteLogFormat("有効なネットワークハンドルではありません in %s", operationName);
    if (data->ErrorFlag == 1)
        return WriteLogFormat("このネットワークハンドルにはエラーが発生しています in %s",
                              failedName ? failedName : operationName);
    return 0;
}

int AcceptNetWork() {
    if (!NetWorkSystem.StartedFlag) return -1;
    ProcessNetWorkMessages(0);
    NetWorkNoticesSeen = false;  // the accept below is a socket call
    NetWorkHandleData* listening = NetWorkSystem.HandleTable[NETWORK_LISTEN_SLOT];
    if (listening == nullptr) return -1;

    int slot = 0;
    while (slot < NETWORK_CONNECTION_SLOTS && NetWorkSystem.HandleTable[slot] != nullptr) ++slot;
    if (slot == NETWORK_CONNECTION_SLOTS)
        return WriteLog("空きソケットデータがなかったので accept を拒否しました \n");

    auto* data = static_cast<NetWorkHandleData*>(TrackedAlloc(sizeof(NetWorkHandleData)));
    if (data == nullptr) return WriteLog("ソケット用のメモリの確保に失敗しました\n");
    NetWorkSystem.HandleTable[slot] = data;
    FillBytes(data, 0, sizeof *data);
    data->UseFlag = 1;
    data->ConnectFlag = 1;
    data->Reserved1 = 1;
    data->FramedFlag = NetWorkSystem.RawModeSetting == 0 ? 1 : 0;
    data->AutoCloseFlag = NetWorkSystem.ManualCloseSetting == 0 ? 1 : 0;
    AddHandleListNode(&NetWorkSystem.HandleList.Head, &data->ListNode,
                      SlotHandle(slot, NetWorkSystem.NextCheckCode), data);

    sockaddr_in peer{};
    int peerLength = sizeof peer;
    data->Socket = accept(listening->Socket, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (data->Socket == INVALID_SOCKET) {
        LogNetWorkError("acceptに失敗しました");
        return DiscardAcceptedRecord(slot, data);
    }
    CopyBytes(data->PeerAddress, &peer.sin_addr.s_addr, sizeof data->PeerAddress);
    data->PeerPort = peer.sin_port;
    if (WSAAsyncSelect(data->Socket, NetWorkSystem.NetWorkWindow, WM_NETWORK_SOCKET_EVENT,
                       FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR) {
        LogNetWorkError("WSAAsyncSelectのエラー in AcceptNetWork");
        return DiscardAcceptedRecord(slot, data);
    }
    data->CheckCode = NetWorkSystem.NextCheckCode;
    NetWorkSystem.NextCheckCode =
        NetWorkSystem.NextCheckCode == HANDLE_CHECK_CODE_MAX ? 0 : NetWorkSystem.NextCheckCode + 1;
    return 1;
}

LRESULT OnNetWorkSocketEvent(WPARAM socket, LPARAM eventWord) {
    NetWorkNoticesSeen = false;
    HandleListNode* node = nullptr;
    if (NetWorkSystem.StartedFlag) {
        HandleListNode* tail = &NetWorkSystem.HandleList.Tail;
        for (node = NetWorkSystem.HandleList.Head.Next; node != tail; node = node->Next)
            if (static_cast<NetWorkHandleData*>(node->Data)->Socket == socket) break;
        if (node == tail) node = nullptr;
    }
    if (node == nullptr) {
        WriteLog("通信エラー No.1\n");
        return 0;
    }
    auto* data = static_cast<NetWorkHandleData*>(node->Data);
    const int handle = node->Id;
    switch (WSAGETSELECTEVENT(eventWord)) {
    case FD_READ:
        data->RecvDrainedFlag = 0;
        RecvSocket(handle);
        return 1;
    case FD_WRITE: SendSocket(handle); return 1;
    case FD_ACCEPT: return AcceptNetWork();
    case FD_CONNECT:
        if (WSAGETSELECTERROR(eventWord) == 0) data->ConnectFlag = 1;
        return 1;
    case FD_CLOSE:
        data->ConnectFlag = 0;
        data->DisconnectNoticeFlag = 0;
        return 1;
    default: return 1;
    }
}

int GetNetWorkAcceptState(int handle) {
    if (!NetWorkSystem.StartedFlag) return -1;
    ProcessNetWorkMessages(0);
    NetWorkHandleData* data = FindNetWorkHandleData(handle);
    if (data == nullptr) return -1;
    // The failed-handle text keeps the name it has always been logged with.
    if (CheckNetWorkHandleUsable(data, "GetNetWorkAcceptState", "GetNetWorkAcceptStateh") != 0) return -1;
    if (data->ConnectFlag == 0 && data->DisconnectNoticeFlag == 0) data->DisconnectNoticeFlag = 1;
    return data->ConnectFlag == 1 ? 1 : 0;
}

int CloseNetWorkHandle(int handle) {
    if (!NetWorkSystem.StartedFlag) return -1;
    NetWorkHandleData* data = FindNetWorkHandleData(handle);
    if (data == nullptr || data->UseFlag == 0) return -1;
    ProcessNetWorkMessages(0);

    // A failed handle cannot move data any more (every pass refuses it), so
    // it is not drained; the receive drain also ends once the peer has
    // closed, since nothing more can arrive.
    if (data->ErrorFlag == 0) {
        data->RecvPaceState = 0;  // the drain reads whatever comes
        DWORD start = ReadMillisecondTimer();
        while (MillisecondsLeft(start) && data->RecvRestSize != 0 && data->ConnectFlag != 0) {
            ProcessNetWorkMessages(0);
            RecvSocket(handle);
        }
        start = ReadMillisecondTimer();
        while (MillisecondsLeft(start) && data->SendRing.StoredBytes != 0) {
            ProcessNetWorkMessages(0);
            SendSocket(handle);
        }
    }

    WSAAsyncSelect(data->Socket, NetWorkSystem.NetWorkWindow, 0, 0);
    closesocket(data->Socket);
    NetWorkNoticesSeen = false;
    data->Socket = 0;
    TerminateRingBuffer(&data->RecvRing);
    TerminateRingBuffer(&data->SendRing);
    RemoveHandleListNode(&data->ListNode);
    NetWorkSystem.HandleTable[GetResourceHandleSlot(handle)] = nullptr;
    TrackedFree(data);
    return 0;
}

int ProcessNetWorkMessages(int autoClose) {
    if (NetWorkSystem.NetWorkWindow == nullptr || !NetWorkSystem.StartedFlag) return 0;
    if (autoClose == 1) {
        HandleListNode* tail = &NetWorkSystem.HandleList.Tail;
        int closes = 0;
        for (HandleListNode* node = NetWorkSystem.HandleList.Head.Next;
             node != tail && closes < kClosesPerCall;) {
            HandleListNode* next = node->Next;  // closing unlinks the node
            auto* data = static_cast<NetWorkHandleData*>(node->Data);
            const bool noticedLoss =
                data->ConnectFlag == 0 && data->DisconnectNoticeFlag == 1 && data->AutoCloseFlag == 1;
            if (data->UseFlag == 1 && (noticedLoss || data->ErrorFlag == 1)) {
                CloseNetWorkHandle(node->Id);
                ++closes;
            }
            node = next;
        }
    }
    // A notification that comes again within one call means its socket is
    // still flowing (a peer that keeps sending re-arms the read notice after
    // every pass): it is served once more and the call ends, so a peer that
    // never pauses cannot hold the caller here for ever. Arriving connections
    // are taken up to kAcceptsPerCall per call, a burst over a few calls.
    MSG message;
    WPARAM seenSockets[kNoticesPerCall];
    LPARAM seenEvents[kNoticesPerCall];
    int seen = 0;
    int accepts = 0;
    NetWorkNoticesSeen = false;
    for (;;) {
        if (NetWorkSystem.NetWorkWindow == nullptr) break;
        if (!PeekMessageA(&message, NetWorkSystem.NetWorkWindow, 0, 0, PM_REMOVE)) {
            NetWorkNoticesSeen = true;
            break;
        }
        bool again = false;
        if (message.message == WM_NETWORK_SOCKET_EVENT && WSAGETSELECTEVENT(message.lParam) == FD_ACCEPT) {
            again = ++accepts == kAcceptsPerCall;
        } else if (message.message == WM_NETWORK_SOCKET_EVENT) {
            for (int i = 0; i < seen && !again; ++i)
                again = seenSockets[i] == message.wParam && seenEvents[i] == message.lParam;
            if (!again && seen < kNoticesPerCall) {
                seenSockets[seen] = message.wParam;
                seenEvents[seen++] = message.lParam;
            }
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
        if (again || seen == kNoticesPerCall) break;
    }
    return 0;
}

int TerminateNetWork() {
    if (!NetWorkSystem.StartedFlag) return 0;
    WriteLog("ネットワーク関連の終了処理を行います \n");
    // The listening record goes first: a connection accepted while another
    // handle drains would otherwise land in a slot already passed and stay
    // open after the network has ended.
    const int order[2][2] = {{NETWORK_LISTEN_SLOT, NETWORK_LISTEN_SLOT + 1}, {0, NETWORK_CONNECTION_SLOTS}};
    for (const auto& range : order) {
        for (int slot = range[0]; slot < range[1]; ++slot) {
            NetWorkHandleData* data = NetWorkSystem.HandleTable[slot];
            if (data != nullptr) CloseNetWorkHandle(SlotHandle(slot, data->CheckCode));
        }
    }
    if (NetWorkSystem.NetWorkWindow) {
        PostMessageA(NetWorkSystem.NetWorkWindow, WM_CLOSE, 0, 0);
        if (!NetWorkSystem.WindowClosedFlag) ProcessNetWorkMessages(0);
    }
    NetWorkSystem = NetWorkSystemState{};
    WSACleanup();
    WriteLog("ネットワーク関連の終了処理は完了しました\n");
    return 0;
}

int LogNetWorkError(const char* format, ...) {
    const int error = WSAGetLastError();
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(text, sizeof text, format, arguments);
    va_end(arguments);
    return WriteLogFormat("ネットワークログ。%s[%d]", text, error);
}
