// Network handles: the record behind each connection (and the listening
// socket), the table and list that hold them, the validation every network
// operation makes, and the socket notifications that keep them current.
//
// Nothing in the engine starts the network, listens or connects: whatever
// does must start Windows Sockets, link the list's sentinels, create the
// network window (its procedure passes WM_NETWORK_SOCKET_EVENT to
// OnNetWorkSocketEvent, destroys the window on WM_CLOSE and sets
// WindowClosedFlag when it is destroyed) and then set StartedFlag. Until then
// every operation returns its not-started result.
#pragma once

#include "network/ring_buffer.h"
#include "platform/window/engine_messages.h"  // WM_NETWORK_SOCKET_EVENT
#include "platform/winsock/winsock.h"
#include "system/services/list.h"
#include "system/services/log.h"

constexpr int NETWORK_CONNECTION_SLOTS = 4096;
constexpr int NETWORK_LISTEN_SLOT = 4096;  // the listening record's slot
constexpr int NETWORK_TABLE_SLOTS = 4097;
constexpr int NETWORK_DRAIN_MILLISECONDS = 1000;
// The largest payload a peer's length prefix may announce unless set
// otherwise (SetNetWorkMaxMessageSize).
constexpr int NETWORK_DEFAULT_MAX_MESSAGE_SIZE = 64 * 1024 * 1024;

struct NetWorkHandleData {
    int UseFlag;               // 1 while open
    int ErrorFlag;             // 1 once the receive side failed; the pump's sweep closes it
    int ConnectFlag;           // 1 while connected
    int DisconnectNoticeFlag;  // 1 once GetNetWorkAcceptState has seen the loss
    int Reserved0;
    int Reserved1;
    int FramedFlag;     // 1: length-prefixed messages through the rings; 0: raw stream
    int AutoCloseFlag;  // 1: closed by the pump once its loss has been noticed
    int CheckCode;      // the handle's bits 16-26
    SOCKET Socket;      // 0 after close
    // Framed mode only (network_data.cpp).
    int RecvRestSize;  // payload bytes of the incoming message still to come
    RingBuffer RecvRing;
    int RecvMessageSize;
    int RecvCompleteSize;  // bytes of completed messages minus bytes taken
    RingBuffer SendRing;
    int SendRestSize;        // payload bytes of the outgoing message not yet sent
    int SendHeaderRestSize;  // bytes of its length prefix still unsent (0 to 4)
    // Receiving reads ahead of the current message: bytes of the next length
    // prefix already taken from the socket wait here until it is whole.
    unsigned char RecvPrefixBytes[4];
    int RecvPrefixHeld;
    // 1 once a read found the socket drained: passes leave it alone until the
    // next read notice says more has come.
    int RecvDrainedFlag;
    // While the program keeps taking what arrives, reading stops once enough
    // complete bytes wait for it (the ring stays small and in the caches);
    // looks that take nothing mean it waits for more, and reading goes on.
    // 2 after a take, one less per look without a take; 0: read freely.
    int RecvPaceState;
    unsigned char PeerAddress[4];
    int PeerPort;  // the address record's port field as delivered, network order
    HandleListNode ListNode;
};

struct NetWorkSystemState {
    NetWorkHandleData* HandleTable[NETWORK_TABLE_SLOTS];
    ::HandleList HandleList;  // every record, newest first
    int NextCheckCode;        // 0 to 2047
    int StartedFlag;
    HWND NetWorkWindow;
    int RawModeSetting;      // nonzero: handles accepted from now on are raw
    int ManualCloseSetting;  // nonzero: handles accepted from now on stay open when lost
    int WindowClosedFlag;
};
extern NetWorkSystemState NetWorkSystem;

// True once ProcessNetWorkMessages has emptied the network window's queue,
// until the network makes a socket call or handles a notification (either
// can make a new notification due). Data operations use it to skip looking
// again while nothing of theirs can have changed.
extern bool NetWorkNoticesSeen;

// The cap on a peer's length prefix, in bytes (at least 0). A setting: it
// survives TerminateNetWork.
void SetNetWorkMaxMessageSize(int bytes);
int GetNetWorkMaxMessageSize();

// Validation steps shared by the operations. The record behind a handle
// that is well formed and current (whatever its flags), or null.
NetWorkHandleData* FindNetWorkHandleData(int handle);
// 0 when the record is open and not failed; else the operation's text is
// logged ("... in <name>") and -1 returned.
// `failedName` names the operation in the failed-handle text when it differs.
int CheckNetWorkHandleUsable(const NetWorkHandleData* data, const char* operationName,
                             const char* failedName = nullptr);

int AcceptNetWork();
LRESULT OnNetWorkSocketEvent(WPARAM socket, LPARAM eventWord);
int GetNetWorkAcceptState(int handle);
int CloseNetWorkHandle(int handle);
int ProcessNetWorkMessages(int autoClose);
int TerminateNetWork();
int LogNetWorkError(const char* format, ...) MORVEL_PRINTF_FORMAT(1, 2);
