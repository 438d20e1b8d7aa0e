#include "network/network_data.h"

#include <cstdint>

#include "network/network_handle.h"
#include "system/services/log.h"
#include "system/services/text.h"

int RecvSocketBusyFlag = 0;
int SendSocketBusyFlag = 0;

namespace {

// Data operations nest (a pass inside an operation, a notification's pass
// inside a look at the notices). Within the outermost one, a look at the
// notices that follows a look which emptied the queue changes nothing as
// long as the network has made no socket call and handled no notification
// since: only the peers can make a notice due then, and the next
// operation's first look (or the pump's) takes it. Such looks are skipped.
int g_OperationDepth = 0;

struct OperationScope {
    OperationScope() {
        if (g_OperationDepth++ == 0) NetWorkNoticesSeen = false;
    }
    ~OperationScope() { --g_OperationDepth; }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
};

void LookAtNotices() {
    if (!NetWorkNoticesSeen) ProcessNetWorkMessages(0);
}

int SocketRecv(SOCKET s, char* buffer, int length, int flags) {
    NetWorkNoticesSeen = false;
    return recv(s, buffer, length, flags);
}

int SocketSend(SOCKET s, const char* bytes, int length, int flags) {
    NetWorkNoticesSeen = false;
    return send(s, bytes, length, flags);
}

// The handle's record while the network is started and the handle current,
// else null.
NetWorkHandleData* FindStarted(int handle) {
    return NetWorkSystem.StartedFlag ? FindNetWorkHandleData(handle) : nullptr;
}

// What every data operation checks first: a started network and a current
// handle, then, with the socket notices taken in, a handle in use and free of
// errors (a refusal of those two is logged). The record, or null.
NetWorkHandleData* CheckedHandle(int handle, const char* operationName) {
    NetWorkHandleData* data = FindStarted(handle);
    if (data == nullptr) return nullptr;
    LookAtNotices();
    return CheckNetWorkHandleUsable(data, operationName) == 0 ? data : nullptr;
}

char* Bytes(unsigned char* p) { return reinterpret_cast<char*>(p); }

// Clears a busy flag on every way out of a pass.
struct BusyScope {
    int& flag;
    explicit BusyScope(int& f) : flag(f) { flag = 1; }
    ~BusyScope() { flag = 0; }
};

// Reads and sends of small framed data go through a buffer on the stack: one
// system call moves many small messages (or a prefix with its payload).
constexpr int kWireChunkBytes = 8192;
// A payload rest at least this long is read straight into the ring.
constexpr int kDirectPayloadBytes = 2048;
// A pass stops reading ahead after NETWORK_MAX_BYTES_PER_PASS bytes, which
// also keeps the ring small enough to be in the caches when the program
// takes from it; the rest is read by the next pass.
// While the program keeps taking, passes leave the socket alone once this
// many bytes of complete messages wait in the ring: a fast peer would
// otherwise fill the ring far ahead of the program, and every byte would
// be cold by the time it is taken.
constexpr int kPacedCompleteBytes = 16 * 1024;
// A ring grown large by a burst is used from its start again once its
// reads have gone this far and little is held, so the bytes in use stay in
// the caches instead of wandering through the whole block.
constexpr int kHotRingBytes = 64 * 1024;
constexpr int kRewindHeldBytes = kWireChunkBytes;

void RewindRing(RingBuffer& ring) {
    NormalizeRingBuffer(&ring);
    const bool wraps = ring.ReadPosition + ring.StoredBytes > ring.StorageSize;
    if (ring.ReadPosition < kHotRingBytes || ring.StoredBytes > kRewindHeldBytes || wraps) return;
    MoveBytesOverlapped(ring.Storage, ring.Storage + ring.ReadPosition,
                        static_cast<std::size_t>(ring.StoredBytes));
    ring.ReadPosition = 0;
    ring.WritePosition = ring.StoredBytes;
}

// A data operation that takes nothing: the program may be waiting for more
// than the paced passes would read, so the second such look in a row lets
// reading go on.
void NoteLookWithoutTake(NetWorkHandleData* data) {
    if (data->RecvPaceState > 0) --data->RecvPaceState;
}

bool ReadAheadIsEnough(const NetWorkHandleData* data) {
    return data->RecvPaceState > 0 && data->RecvCompleteSize >= kPacedCompleteBytes;
}

// Starts the incoming message announced by a whole length prefix. 0 when
// started, -1 when the handle failed on it.
int StartMessage(NetWorkHandleData* data, std::int32_t length) {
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
    return 0;
}

// Takes bytes read from the stream (prefixes and payloads) into the framed
// state: payloads into the ring, a prefix cut off by the read's end kept
// for the next. 0, or -1 when the handle failed on a prefix.
int TakeStreamBytes(NetWorkHandleData* data, const unsigned char* bytes, int count) {
    while (count > 0) {
        if (data->RecvRestSize == 0) {
            int take = 4 - data->RecvPrefixHeld;
            if (take > count) take = count;
            CopyBytes(data->RecvPrefixBytes + data->RecvPrefixHeld, bytes, static_cast<std::size_t>(take));
            data->RecvPrefixHeld += take;
            bytes += take;
            count -= take;
            if (data->RecvPrefixHeld < 4) return 0;
            data->RecvPrefixHeld = 0;
            std::int32_t length;
            CopyBytes(&length, data->RecvPrefixBytes, 4);  // little-endian, as on the wire
            if (StartMessage(data, length) != 0) return -1;
            continue;  // a zero-length message is complete already
        }
        const int take = data->RecvRestSize < count ? data->RecvRestSize : count;
        WriteRingBuffer(&data->RecvRing, bytes, take);  // room was reserved when the message started
        bytes += take;
        count -= take;
        data->RecvRestSize -= take;
        if (data->RecvRestSize == 0) data->RecvCompleteSize += data->RecvMessageSize;
    }
    return 0;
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

// A long payload's rest, straight into the ring, and with it the next
// message's length prefix where the ring has room for those 4 bytes behind
// the payload: a stream of long messages then costs one read per message.
// `*wanted` is set to the count asked for. The count read (payload and
// prefix bytes), -1 when the read failed, -2 when the handle failed on the
// prefix.
int ReceivePayload(NetWorkHandleData* data, int* wanted) {
    RingBuffer& ring = data->RecvRing;
    NormalizeRingBuffer(&ring);
    const int rest = data->RecvRestSize;
    const int prefixRoom = ring.StorageSize - ring.StoredBytes - rest >= 4 ? 4 : 0;
    *wanted = rest + prefixRoom;
    const int count = MoveAtRing(ring, ring.WritePosition, *wanted,
                                 [&](char* p, int n) { return SocketRecv(data->Socket, p, n, 0); });
    if (count <= 0) return count;
    const int payload = count < rest ? count : rest;
    const int prefixBytes = count - payload;
    unsigned char prefix[4];
    if (prefixBytes > 0) {
        // They lie in the ring's free part just behind the payload.
        int at = ring.WritePosition - prefixBytes;
        if (at < 0) at += ring.StorageSize;
        for (int i = 0; i < prefixBytes; ++i) prefix[i] = ring.Storage[(at + i) % ring.StorageSize];
        ring.WritePosition = at;
    }
    ring.StoredBytes += payload;
    data->RecvRestSize -= payload;
    if (data->RecvRestSize == 0) data->RecvCompleteSize += data->RecvMessageSize;
    if (prefixBytes > 0 && TakeStreamBytes(data, prefix, prefixBytes) != 0) return -2;
    return count;
}

// Reads whatever the socket holds, as many messages as that makes: one read
// per notice in the common case. A read that does not fill its buffer has
// drained the socket; the next read waits for the next read notice. The
// notices are delivered once the reads are done (between them they could
// only announce what the next read takes anyway).
int ReceivePass(int handle) {
    NetWorkHandleData* data = CheckedHandle(handle, "RecvSocket");
    if (data == nullptr) return -1;
    if (data->FramedFlag == 0) return 0;
    RewindRing(data->RecvRing);
    int moved = 0;
    while (moved < NETWORK_MAX_BYTES_PER_PASS && data->RecvDrainedFlag == 0 && !ReadAheadIsEnough(data)) {
        int wanted, count;
        if (data->RecvRestSize >= kDirectPayloadBytes) {
            count = ReceivePayload(data, &wanted);
            if (count == -2) return -1;
        } else {
            unsigned char chunk[kWireChunkBytes];
            wanted = kWireChunkBytes;
            count = SocketRecv(data->Socket, reinterpret_cast<char*>(chunk), wanted, 0);
            if (count > 0 && TakeStreamBytes(data, chunk, count) != 0) return -1;
        }
        if (count < wanted) data->RecvDrainedFlag = 1;
        if (count > 0) moved += count;
    }
    if (moved > 0) LookAtNotices();
    return 0;
}

// The outgoing message's payload, straight from the ring.
int SendPayload(NetWorkHandleData* data) {
    return MoveAtRing(data->SendRing, data->SendRing.ReadPosition, data->SendRestSize,
                      [&](char* p, int n) { return SocketSend(data->Socket, p, n, 0); });
}

// A short message goes out with its prefix in one send. The payload bytes
// sent (the ring's read position moved past them), or -1 when the send
// failed or took only part of the prefix (the rest is then owed).
int SendShortMessage(NetWorkHandleData* data) {
    unsigned char frame[kWireChunkBytes];
    const int length = data->SendRestSize;
    CopyBytes(frame, &length, 4);  // little-endian, as on the wire
    ReadRingBuffer(&data->SendRing, length, frame + 4, 1);
    const int sent = SocketSend(data->Socket, Bytes(frame), length + 4, 0);
    if (sent < 0) {
        data->SendRestSize = 0;
        return -1;
    }
    if (sent < 4) {
        data->SendHeaderRestSize = 4 - sent;
        return -1;
    }
    RingBuffer& ring = data->SendRing;
    NormalizeRingBuffer(&ring);
    ring.ReadPosition += sent - 4;
    if (ring.ReadPosition >= ring.StorageSize) ring.ReadPosition -= ring.StorageSize;
    return sent - 4;
}

int SendPass(int handle) {
    NetWorkHandleData* data = CheckedHandle(handle, "SendSocket");
    if (data == nullptr) return -1;
    if (data->SendRing.StoredBytes == 0 || data->FramedFlag == 0) return 0;
    auto* prefix = reinterpret_cast<const char*>(&data->SendRestSize);  // little-endian, as on the wire
    for (;;) {
        if (data->SendHeaderRestSize > 0) {
            int sent = SocketSend(data->Socket, prefix + (4 - data->SendHeaderRestSize),
                                  data->SendHeaderRestSize, 0);
            if (sent < 0) return 0;
            data->SendHeaderRestSize -= sent;
            if (data->SendHeaderRestSize > 0) return 0;
        }
        int count;
        if (data->SendRestSize == 0 && data->SendRing.StoredBytes <= kWireChunkBytes - 4) {
            // Everything queued now becomes one message.
            data->SendRestSize = data->SendRing.StoredBytes;
            count = SendShortMessage(data);
            if (count < 0) return 0;
        } else {
            if (data->SendRestSize == 0) {
                data->SendRestSize = data->SendRing.StoredBytes;
                int sent = SocketSend(data->Socket, prefix, 4, 0);
                if (sent < 0) {
                    data->SendRestSize = 0;
                    return 0;
                }
                if (sent < 4) {
                    data->SendHeaderRestSize = 4 - sent;
                    return 0;
                }
            }
            count = SendPayload(data);
            if (count < 0) return 0;
        }
        data->SendRing.StoredBytes -= count;
        data->SendRestSize -= count;
        LookAtNotices();
        if (count <= 0 || data->SendRestSize != 0 || data->SendRing.StoredBytes == 0) return 0;
    }
}

// NetWorkRecv and NetWorkRecvToPeek.
int Receive(int handle, void* buffer, int length, bool peek, const char* operationName) {
    if (length < 0) return -1;
    OperationScope operation;
    NetWorkHandleData* data = CheckedHandle(handle, operationName);
    if (data == nullptr) return -1;
    if (RecvSocket(handle) == -1) return -1;
    if (data->FramedFlag == 0)
        return SocketRecv(data->Socket, static_cast<char*>(buffer), length, peek ? MSG_PEEK : 0);
    if (peek || data->RecvRing.StoredBytes < length || length == 0) NoteLookWithoutTake(data);
    if (data->RecvRing.StoredBytes < length) return -1;
    ReadRingBuffer(&data->RecvRing, length, buffer, peek ? 1 : 0);
    if (!peek) data->RecvCompleteSize -= length;
    if (!peek && length > 0) data->RecvPaceState = 2;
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

int RecvSocket(int handle) {
    OperationScope operation;
    return RunPass(handle, RecvSocketBusyFlag, g_DeferredReceives, ReceivePass);
}

int SendSocket(int handle) {
    OperationScope operation;
    return RunPass(handle, SendSocketBusyFlag, g_DeferredSends, SendPass);
}

int NetWorkRecv(int handle, void* buffer, int length) {
    return Receive(handle, buffer, length, false, "NetWorkRecv");
}

int NetWorkRecvToPeek(int handle, void* buffer, int length) {
    return Receive(handle, buffer, length, true, "NetWorkRecvToPeek");
}

namespace {

// A message queued behind nothing goes out from the caller's bytes: the
// stream is the same as if it had passed through the send ring, which takes
// only what the socket did not. Only when the ring could take the whole
// message without growing (so a message the ring cannot hold is refused
// exactly as before) and no send pass is under way. True when handled.
bool SendWithoutQueueing(NetWorkHandleData* record, const void* data, int length) {
    RingBuffer& ring = record->SendRing;
    // Nothing queued means nothing sent, so an empty message stays unsent.
    if (length == 0 || SendSocketBusyFlag || ring.StoredBytes != 0 || record->SendRestSize != 0 ||
        record->SendHeaderRestSize != 0 || ring.StorageSize < length)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    int sent;
    if (length <= kWireChunkBytes - 4) {
        unsigned char frame[kWireChunkBytes];
        CopyBytes(frame, &length, 4);  // little-endian, as on the wire
        CopyBytes(frame + 4, bytes, static_cast<std::size_t>(length));
        sent = SocketSend(record->Socket, Bytes(frame), length + 4, 0);
    } else {
        sent = SocketSend(record->Socket, reinterpret_cast<const char*>(&length), 4, 0);
        if (sent == 4) {
            const int payload = SocketSend(record->Socket, reinterpret_cast<const char*>(bytes), length, 0);
            sent = payload < 0 ? 4 : 4 + payload;
        }
    }
    if (sent < 0) return false;  // nothing went: queued as usual
    if (sent < 4) record->SendHeaderRestSize = 4 - sent;
    const int payloadSent = sent < 4 ? 0 : sent - 4;
    if (payloadSent == length && sent >= 4) return true;
    record->SendRestSize = length - payloadSent;
    WriteRingBuffer(&ring, bytes + payloadSent, length - payloadSent);  // fits: checked above
    return true;
}

}  // namespace

int NetWorkSend(int handle, const void* data, int length) {
    if (length < 0) return -1;
    OperationScope operation;
    NetWorkHandleData* record = CheckedHandle(handle, "NetWorkSend");
    if (record == nullptr || record->ConnectFlag == 0) return -1;
    SendSocket(handle);
    if (record->FramedFlag == 0) return SocketSend(record->Socket, static_cast<const char*>(data), length, 0);
    if (SendWithoutQueueing(record, data, length)) {
        if (record->SendRing.StoredBytes != 0 || record->SendHeaderRestSize != 0) SendSocket(handle);
        return 0;
    }
    if (WriteRingBuffer(&record->SendRing, data, length) != 0)
        return WriteLogFormat("送信データ %d byte の追加に失敗しました in NewWorkSend", length);
    SendSocket(handle);
    return 0;
}

int GetNetWorkDataLength(int handle) {
    if (!NetWorkSystem.StartedFlag) return -1;
    OperationScope operation;
    if (NetWorkHandleData* data = FindNetWorkHandleData(handle)) NoteLookWithoutTake(data);
    LookAtNotices();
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
    OperationScope operation;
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
