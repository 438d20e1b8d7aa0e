#include "network/network_data.h"

#include <cstdint>

#include "network/network_handle.h"
#include "system/services/log.h"
#include "system/services/text.h"

int RecvSocketBusyFlag = 0;
int SendSocketBusyFlag = 0;

namespace {

// Check step 1: a started network and a current handle, or null.
NetWorkHandleData* FindStarted(int handle) {
    return NetWorkSystem.StartedFlag ? FindNetWorkHandleData(handle) : nullptr;
}

// Steps 1 to 3 of every data operation; the record, or null after refusing.
NetWorkHandleData* CheckedHandle(int handle, const char* operationName) {
    NetWorkHandleData* data = FindStarted(handle);
    if (data == nullptr) return nullptr;
    ProcessNetWorkMessages(0);
    return CheckNetWorkHandleUsable(data, operationName) == 0 ? data : nullptr;
}

char* Bytes(unsigned char* p) { return reinterpret_cast<char*>(p); }

// Clears a busy flag on every way out of a pass.
struct BusyScope {
    int& flag;
    explicit BusyScope(int& f) : flag(f) { flag = 1; }
    ~BusyScope() { flag = 0; }
};

// Takes a new message's length prefix once all four bytes are there. 1 when
// taken, 0 when not yet, -1 when the handle failed on it.
int TakeLengthPrefix(NetWorkHandleData* data) {
    std::int32_t length = 0;
    if (recv(data->Socket, reinterpret_cast<char*>(&length), 4, MSG_PEEK) < 4) return 0;
    if (recv(data->Socket, reinterpret_cast<char*>(&length), 4, 0) < 4) return 0;
    // A negative length, or one above the cap, is never used to size the
    // ring: the handle fails as if the ring could not grow.
    const bool refused = length < 0 || length > GetNetWorkMaxMessageSize();
    if (refused || ReserveRingBuffer(&data->RecvRing, length) != 0) {
        WriteLogFormat("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                       length);
        data->ErrorFlag = 1;
        return -1;
    }
    data->RecvRestSize = length;
    data->RecvMessageSize = length;
    return 1;
}

// Moves up to `wanted` bytes between the socket and the ring at `position`
// (the ring's write position when receiving, its read position when
// sending), wrapping at the ring's end: at most two socket calls. The count
// moved, or -1 when the first call failed.
template <class SocketCall>
int MoveAtRing(RingBuffer& ring, int& position, int wanted, SocketCall call) {
    NormalizeRingBuffer(&ring);
    const int room = ring.StorageSize - position;
    if (position + wanted <= ring.StorageSize) {
        const int count = call(Bytes(ring.Storage + position), wanted);
        if (count < 0) return -1;
        position += count;
        return count;
    }
    const int first = call(Bytes(ring.Storage + position), room);
    if (first < 0) return -1;
    if (first < room) {
        position += first;
        return first;
    }
    const int second = call(Bytes(ring.Storage), wanted - first);
    if (second < 0) {
        position = 0;
        return first;
    }
    position = second;
    return first + second;
}

// The incoming message's payload, straight into the ring.
int ReceivePayload(NetWorkHandleData* data) {
    if (data->RecvRestSize == 0) return 0;
    return MoveAtRing(data->RecvRing, data->RecvRing.WritePosition, data->RecvRestSize,
                      [&](char* p, int n) { return recv(data->Socket, p, n, 0); });
}

int ReceivePass(int handle) {
    NetWorkHandleData* data = CheckedHandle(handle, "RecvSocket");
    if (data == nullptr) return -1;
    if (data->FramedFlag == 0) return 0;
    for (;;) {
        if (data->RecvRestSize == 0) {
            int prefix = TakeLengthPrefix(data);
            if (prefix <= 0) return prefix;
        }
        int count = ReceivePayload(data);
        if (count < 0) return 0;
        data->RecvRing.StoredBytes += count;
        data->RecvRestSize -= count;
        const bool completed = data->RecvRestSize == 0;
        if (completed) data->RecvCompleteSize += data->RecvMessageSize;
        ProcessNetWorkMessages(0);
        if (count <= 0 || !completed) return 0;
    }
}

// The outgoing message's payload, straight from the ring.
int SendPayload(NetWorkHandleData* data) {
    return MoveAtRing(data->SendRing, data->SendRing.ReadPosition, data->SendRestSize,
                      [&](char* p, int n) { return send(data->Socket, p, n, 0); });
}

int SendPass(int handle) {
    NetWorkHandleData* data = CheckedHandle(handle, "SendSocket");
    if (data == nullptr) return -1;
    if (data->SendRing.StoredBytes == 0 || data->FramedFlag == 0) return 0;
    auto* prefix = reinterpret_cast<const char*>(&data->SendRestSize);  // little-endian, as on the wire
    for (;;) {
        if (data->SendHeaderRestSize > 0) {
            int sent =
                send(data->Socket, prefix + (4 - data->SendHeaderRestSize), data->SendHeaderRestSize, 0);
            if (sent < 0) return 0;
            data->SendHeaderRestSize -= sent;
            if (data->SendHeaderRestSize > 0) return 0;
        }
        if (data->SendRestSize == 0) {
            // Everything queued now becomes one message.
            data->SendRestSize = data->SendRing.StoredBytes;
            int sent = send(data->Socket, prefix, 4, 0);
            if (sent < 0) {
                data->SendRestSize = 0;
                return 0;
            }
            if (sent < 4) {
                data->SendHeaderRestSize = 4 - sent;
                return 0;
            }
        }
        int count = SendPayload(data);
        if (count < 0) return 0;
        data->SendRing.StoredBytes -= count;
        data->SendRestSize -= count;
        ProcessNetWorkMessages(0);
        if (count <= 0 || data->SendRestSize != 0 || data->SendRing.StoredBytes == 0) return 0;
    }
}

// NetWorkRecv and NetWorkRecvToPeek.
int Receive(int handle, void* buffer, int length, bool peek, const char* operationName) {
    if (length < 0) return -1;
    NetWorkHandleData* data = CheckedHandle(handle, operationName);
    if (data == nullptr) return -1;
    if (RecvSocket(handle) == -1) return -1;
    if (data->FramedFlag == 0)
        return recv(data->Socket, static_cast<char*>(buffer), length, peek ? MSG_PEEK : 0);
    if (data->RecvRing.StoredBytes < length) return -1;
    ReadRingBuffer(&data->RecvRing, length, buffer, peek ? 1 : 0);
    if (!peek) data->RecvCompleteSize -= length;
    RecvSocket(handle);
    return 0;
}

}  // namespace

namespace {

// Handles whose pass was refused because a pass of the same kind was under
// way (a notification delivered inside it). A notification is posted once
// and then waits for its re-enabling call, so a refused one would leave
// waiting bytes unserved until some later data operation; the refused passes
// run as soon as the running one ends instead.
struct DeferredPasses {
    int handles[16];
    int count;
    void Add(int handle) {
        for (int i = 0; i < count; ++i)
            if (handles[i] == handle) return;
        if (count < 16) handles[count++] = handle;
    }
};
DeferredPasses g_DeferredReceives = {};
DeferredPasses g_DeferredSends = {};

int RunPass(int handle, int& busyFlag, DeferredPasses& deferred, int (*pass)(int)) {
    if (FindStarted(handle) == nullptr) return -1;
    if (busyFlag) {
        deferred.Add(handle);
        return -1;
    }
    int result;
    {
        BusyScope busy(busyFlag);
        result = pass(handle);
    }
    // Bounded: a peer that never stops sending must not keep us here.
    for (int round = 0; round < 64 && deferred.count > 0; ++round) {
        const int next = deferred.handles[--deferred.count];
        BusyScope busy(busyFlag);
        if (FindStarted(next) != nullptr) pass(next);
    }
    return result;
}

}  // namespace

int RecvSocket(int handle) { return RunPass(handle, RecvSocketBusyFlag, g_DeferredReceives, ReceivePass); }

int SendSocket(int handle) { return RunPass(handle, SendSocketBusyFlag, g_DeferredSends, SendPass); }

int NetWorkRecv(int handle, void* buffer, int length) {
    return Receive(handle, buffer, length, false, "NetWorkRecv");
}

int NetWorkRecvToPeek(int handle, void* buffer, int length) {
    return Receive(handle, buffer, length, true, "NetWorkRecvToPeek");
}

int NetWorkSend(int handle, const void* data, int length) {
    if (length < 0) return -1;
    NetWorkHandleData* record = CheckedHandle(handle, "NetWorkSend");
    if (record == nullptr || record->ConnectFlag == 0) return -1;
    SendSocket(handle);
    if (record->FramedFlag == 0) return send(record->Socket, static_cast<const char*>(data), length, 0);
    if (WriteRingBuffer(&record->SendRing, data, length) != 0)
        return WriteLogFormat("送信データ %d byte の追加に失敗しました in NewWorkSend", length);
    SendSocket(handle);
    return 0;
}

int GetNetWorkDataLength(int handle) {
    if (!NetWorkSystem.StartedFlag) return -1;
    ProcessNetWorkMessages(0);
    RecvSocket(handle);
    SendSocket(handle);
    NetWorkHandleData* data = CheckedHandle(handle, "GetNetWorkDataLength");
    if (data == nullptr) return -1;
    if (data->FramedFlag == 1) return data->RecvCompleteSize;
    char byte;
    int peeked = NetWorkRecvToPeek(handle, &byte, 1);
    return peeked < 0 ? -1 : peeked;
}

int TakeNetWorkLine(int handle, char* destination) {
    char peeked[NETWORK_LINE_BYTES + 1] = {};
    int count = NetWorkRecvToPeek(handle, peeked, NETWORK_LINE_BYTES);
    if (count <= 0) return -1;
    peeked[count] = '\0';
    char* lineEnd = FindCharMultiByte(peeked, '\n');
    if (lineEnd == nullptr) {
        // Nothing is taken, so these bytes stay first for ever: a zero byte
        // before any line end, or a full peek without one, never completes.
        bool zeroInside = false;
        for (int i = 0; i < count; ++i) zeroInside |= peeked[i] == '\0';
        return (zeroInside || count == NETWORK_LINE_BYTES) ? -2 : -1;
    }
    *lineEnd = '\0';
    CopyText(destination, peeked);
    const int taken = static_cast<int>(lineEnd - peeked) + 1;
    NetWorkRecv(handle, peeked, taken);
    return 0;
}

int NetWorkRecvLine(int handle, char* destination) {
    return TakeNetWorkLine(handle, destination) == 0 ? 0 : -1;
}
