// Windows Sockets calls over the POSIX side (socket_posix.cpp): the table of
// sockets, the per-thread last error, start-up counting and the emulation of
// WSAAsyncSelect's notification messages.
#include "platform/winsock/winsock.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/window/winuser.h"
#include "platform/winsock/socket_notify.h"
#include "platform/winsock/socket_posix.h"

namespace {

using platform_socket::Ipv4Endpoint;

enum class SocketState { Fresh, Listening, Connecting, Connected, Failed };

struct SocketRecord {
    int fd = -1;
    bool nonBlocking = false;
    SocketState state = SocketState::Fresh;
    // WSAAsyncSelect registration; window null when there is none.
    HWND window = nullptr;
    UINT message = 0;
    LONG events = 0;
    DWORD thread = 0;
    bool readArmed = false;
    bool writeArmed = false;
    bool acceptArmed = false;
    bool closeArmed = false;
    long readPostedAt = -1;  // bytes waiting at the last peek; -1 after any other recv
    // Every receive tells what it left queued, so the notices a receive
    // makes due are known without looking at the socket again.
    bool tellsLeft = false;
    // A receive left at least two bytes: FD_READ is due again (see recv).
    bool readDueKnown = false;
    // Listed in SocketWorld::dirty: the next look of its thread asks the
    // system about it.
    bool dirty = false;
};

struct SocketWorld {
    std::mutex mutex;
    std::unordered_map<SOCKET, SocketRecord> sockets;
    SOCKET next = 1;
    int startups = 0;
    std::atomic<int> registered{0};
    // Registered sockets waiting to be told FD_WRITE. Only while there are
    // any can a receive on a socket that is not registered (which frees room
    // at its peer's side) make a notification due.
    std::atomic<int> writeWaiters{0};
    // The system reports each change of a registered socket here (opened
    // at the first registration, kept for the life of the process).
    std::atomic<int> changeWatch{-1};
    // Registered sockets whose notices may have become due: changed by a
    // call of ours or reported by the system. A look asks the system about
    // these alone, so its cost follows what changed, not how many sockets
    // are registered. `dirtyCount` mirrors its size for the lock-free test.
    std::vector<SOCKET> dirty;
    std::atomic<int> dirtyCount{0};
    std::atomic<long long> socketsLookedAt{0};
};

SocketWorld& World() {
    static SocketWorld* world = new SocketWorld;  // outlives static destructors
    return *world;
}

thread_local int t_lastError = 0;

// A look at the sockets asks the system about the registered sockets listed
// as changed: those a call of ours changed, and those whose changes the
// system has reported (taken from its change watch). The reports are taken
// at a look that follows a socket call of this process which may make a
// notification due at once (not a receive that found nothing, nor a send
// that a registered socket took whole: neither changes what a look would
// report), and otherwise at most every kQuietPollGap: only the peers can
// change anything then, and they are not told apart from a slightly slower
// peer.
std::atomic<std::uint64_t> g_SocketCalls{0};
thread_local std::uint64_t t_callsAtLastPoll = ~std::uint64_t{0};
thread_local std::chrono::steady_clock::time_point t_lastPoll;
constexpr std::chrono::microseconds kQuietPollGap{100};
// Sockets of this thread whose receive left bytes queued: their FD_READ is
// posted at the next look without polling (see recv).
thread_local std::vector<SOCKET> t_readsDue;

void CountSocketCall() { g_SocketCalls.fetch_add(1, std::memory_order_relaxed); }

int Fail(int error) {
    t_lastError = error;
    return SOCKET_ERROR;
}

// The record of a socket, or null with the error set (caller holds the lock).
SocketRecord* Find(SOCKET s) {
    SocketWorld& world = World();
    if (world.startups == 0) {
        t_lastError = WSANOTINITIALISED;
        return nullptr;
    }
    auto found = world.sockets.find(s);
    if (found == world.sockets.end()) {
        t_lastError = WSAENOTSOCK;
        return nullptr;
    }
    return &found->second;
}

// The descriptor of a socket, or -1 with the error set.
// A copy of the socket's record as it is now, or nothing (the last error
// set) when s is not a socket.
std::optional<SocketRecord> RecordOf(SOCKET s) {
    std::lock_guard lock(World().mutex);
    SocketRecord* record = Find(s);
    return record ? std::optional<SocketRecord>(*record) : std::nullopt;
}

int DescriptorOf(SOCKET s) {
    const std::optional<SocketRecord> record = RecordOf(s);
    return record ? record->fd : -1;
}

SOCKET AddSocket(SocketRecord record) {
    SocketWorld& world = World();
    SOCKET s = world.next++;
    if (world.next == INVALID_SOCKET || world.next == 0) world.next = 1;
    world.sockets.emplace(s, record);
    return s;
}

bool WaitsForWrite(const SocketRecord& record) {
    return record.window && record.writeArmed && (record.events & FD_WRITE);
}

// Every change of a record's registration or writeArmed goes through here,
// so writeWaiters stays the count of records that WaitsForWrite.
template <class Change>
void ChangeRecord(SocketRecord& record, Change change) {
    const bool before = WaitsForWrite(record);
    change();
    const bool after = WaitsForWrite(record);
    if (before != after) World().writeWaiters.fetch_add(after ? 1 : -1);
}

void SetWriteArmed(SocketRecord& record, bool armed) {
    ChangeRecord(record, [&] { record.writeArmed = armed; });
}

// Lists a registered socket for its thread's next look (caller holds the
// lock).
void MarkDirty(SOCKET s, SocketRecord& record) {
    if (!record.window || record.dirty) return;
    record.dirty = true;
    SocketWorld& world = World();
    world.dirty.push_back(s);
    world.dirtyCount.store(static_cast<int>(world.dirty.size()), std::memory_order_relaxed);
}

void Unregister(SocketRecord& record) {
    if (record.window) {
        World().registered.fetch_sub(1);
        platform_socket::StopWatchingChanges(World().changeWatch, record.fd);
    }
    ChangeRecord(record, [&] {
        record.window = nullptr;
        record.events = 0;
    });
}

bool ReadEndpoint(const sockaddr* address, int length, Ipv4Endpoint* endpoint) {
    if (!address || length < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT), false;
    sockaddr_in in;
    std::memcpy(&in, address, sizeof in);
    if (in.sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT), false;
    endpoint->address = in.sin_addr.s_addr;
    endpoint->port = in.sin_port;
    return true;
}

void WriteEndpoint(Ipv4Endpoint endpoint, sockaddr* address, int* length) {
    if (!address || !length || *length < static_cast<int>(sizeof(sockaddr_in))) return;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = endpoint.port;
    in.sin_addr.s_addr = endpoint.address;
    std::memcpy(address, &in, sizeof in);
    *length = sizeof in;
}

}  // namespace

// ------------------------------------------------------------ byte order
WORD htons(WORD value) {
    return std::endian::native == std::endian::little ? static_cast<WORD>((value >> 8) | (value << 8))
                                                      : value;
}
WORD ntohs(WORD value) { return htons(value); }
ULONG htonl(ULONG value) {
    if constexpr (std::endian::native == std::endian::big) return value;
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
ULONG ntohl(ULONG value) { return htonl(value); }

ULONG inet_addr(const char* text) {
    if (!text) return INADDR_NONE;
    unsigned char octets[4];
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (*p < '0' || *p > '9') return INADDR_NONE;
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<unsigned>(*p++ - '0');
            if (++digits > 3 || value > 255) return INADDR_NONE;
        }
        octets[part] = static_cast<unsigned char>(value);
        if (part < 3 && *p++ != '.') return INADDR_NONE;
    }
    if (*p != '\0') return INADDR_NONE;
    ULONG address;
    std::memcpy(&address, octets, sizeof address);
    return address;
}

// --------------------------------------------------------------- start-up
int WSAStartup(WORD versionRequested, WSADATA* data) {
    int major = versionRequested & 0xFF, minor = versionRequested >> 8;
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (!data) return WSAEFAULT;
    std::memset(data, 0, sizeof *data);
    data->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "POSIX stream sockets");
    std::strcpy(data->szSystemStatus, "Running");
    std::lock_guard lock(World().mutex);
    ++World().startups;
    return 0;
}

int WSACleanup() {
    std::vector<int> closing;
    {
        std::lock_guard lock(World().mutex);
        SocketWorld& world = World();
        if (world.startups == 0) return Fail(WSANOTINITIALISED);
        if (--world.startups == 0) {
            for (auto& [s, record] : world.sockets) {
                Unregister(record);
                closing.push_back(record.fd);
            }
            world.sockets.clear();
        }
    }
    for (int fd : closing) platform_socket::CloseDescriptor(fd);
    return 0;
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }

// ---------------------------------------------------------------- sockets
SOCKET socket(int family, int type, int protocol) {
    std::lock_guard lock(World().mutex);
    if (World().startups == 0) return Fail(WSANOTINITIALISED), INVALID_SOCKET;
    if (family != AF_INET) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
    if (type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP))
        return Fail(WSAEPROTONOSUPPORT), INVALID_SOCKET;
    int error = 0;
    int fd = platform_socket::OpenStream(&error);
    if (fd < 0) return Fail(error), INVALID_SOCKET;
    SocketRecord record;
    record.fd = fd;
    return AddSocket(record);
}

int bind(SOCKET s, const sockaddr* address, int length) {
    const int fd = DescriptorOf(s);
    if (fd < 0) return SOCKET_ERROR;
    Ipv4Endpoint endpoint;
    if (!ReadEndpoint(address, length, &endpoint)) return SOCKET_ERROR;
    int error = 0;
    return platform_socket::BindTo(fd, endpoint, &error) < 0 ? Fail(error) : 0;
}

int listen(SOCKET s, int backlog) {
    std::lock_guard lock(World().mutex);
    SocketRecord* record = Find(s);
    if (!record) return SOCKET_ERROR;
    if (record->state != SocketState::Fresh && record->state != SocketState::Listening)
        return Fail(WSAEISCONN);
    int error = 0;
    if (platform_socket::ListenOn(record->fd, backlog < 0 ? 0 : (backlog > 4096 ? 4096 : backlog), &error) <
        0)
        return Fail(error);
    record->state = SocketState::Listening;
    MarkDirty(s, *record);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* length) {
    CountSocketCall();
    int fd;
    bool nonBlocking;
    {
        std::lock_guard lock(World().mutex);
        SocketRecord* record = Find(s);
        if (!record) return INVALID_SOCKET;
        if (record->state != SocketState::Listening) return Fail(WSAEINVAL), INVALID_SOCKET;
        fd = record->fd;
        nonBlocking = record->nonBlocking;
    }
    if (address && (!length || *length < static_cast<int>(sizeof(sockaddr_in))))
        return Fail(WSAEFAULT), INVALID_SOCKET;
    Ipv4Endpoint peer{};
    int error = 0;
    int accepted = platform_socket::AcceptFrom(fd, &peer, nonBlocking, &error);
    std::lock_guard lock(World().mutex);
    if (SocketRecord* listening = Find(s)) {
        listening->acceptArmed = true;  // accept re-enables FD_ACCEPT
        MarkDirty(s, *listening);
    }
    if (accepted < 0) return Fail(error), INVALID_SOCKET;
    SocketRecord record;
    record.fd = accepted;
    record.nonBlocking = nonBlocking;
    record.state = SocketState::Connected;
    WriteEndpoint(peer, address, length);
    return AddSocket(record);
}

int connect(SOCKET s, const sockaddr* address, int length) {
    CountSocketCall();
    int fd;
    {
        std::lock_guard lock(World().mutex);
        SocketRecord* record = Find(s);
        if (!record) return SOCKET_ERROR;
        if (record->state == SocketState::Connected) return Fail(WSAEISCONN);
        if (record->state == SocketState::Connecting) return Fail(WSAEALREADY);
        if (record->state != SocketState::Fresh) return Fail(WSAEINVAL);
        fd = record->fd;
    }
    Ipv4Endpoint endpoint;
    if (!ReadEndpoint(address, length, &endpoint)) return SOCKET_ERROR;
    int error = 0;
    int result = platform_socket::ConnectTo(fd, endpoint, &error);
    std::lock_guard lock(World().mutex);
    SocketRecord* record = Find(s);
    if (!record) return SOCKET_ERROR;
    MarkDirty(s, *record);
    if (result == 0) {
        // A registered socket still hears FD_CONNECT, from the next poll.
        record->state = record->window ? SocketState::Connecting : SocketState::Connected;
        return 0;
    }
    if (error == WSAEWOULDBLOCK) record->state = SocketState::Connecting;
    return Fail(error);
}

int send(SOCKET s, const char* buffer, int length, int flags) {
    const std::optional<SocketRecord> before = RecordOf(s);
    if (!before) return SOCKET_ERROR;
    const int fd = before->fd;
    const bool registered = before->window != nullptr;
    if (length < 0 || (length > 0 && !buffer)) return Fail(WSAEFAULT);
    if (flags & ~MSG_OOB) return Fail(WSAEOPNOTSUPP);
    int error = 0;
    long sent =
        platform_socket::SendBytes(fd, buffer, static_cast<std::size_t>(length), flags & MSG_OOB, &error);
    // The socket is full: FD_WRITE comes again once it drains. The system
    // buffers a whole send or refuses it; here a send may also take only
    // part, which leaves the socket just as full.
    if ((sent < 0 && error == WSAEWOULDBLOCK) || (sent >= 0 && sent < length)) {
        std::lock_guard lock(World().mutex);
        if (SocketRecord* record = Find(s)) {
            SetWriteArmed(*record, true);
            MarkDirty(s, *record);
        }
        CountSocketCall();
    } else if (!registered || sent < 0) {
        // Another socket of this process may be its peer.
        CountSocketCall();
    }
    return sent >= 0 ? static_cast<int>(sent) : Fail(error);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
    const std::optional<SocketRecord> before = RecordOf(s);
    if (!before) return SOCKET_ERROR;
    const int fd = before->fd;
    const bool tellsLeft = before->tellsLeft;
    if (length < 0 || (length > 0 && !buffer)) return Fail(WSAEFAULT);
    if (flags & ~MSG_PEEK) return Fail(WSAEOPNOTSUPP);
    const bool peek = (flags & MSG_PEEK) != 0;
    int error = 0;
    int left = -1;
    const auto size = static_cast<std::size_t>(length);
    long received = peek || !tellsLeft
                        ? platform_socket::ReceiveBytes(fd, buffer, size, peek, &error)
                        : platform_socket::ReceiveBytesTellingLeft(fd, buffer, size, &left, &error);
    // A peek re-enables FD_READ only for bytes beyond those waiting now.
    // A peek that did not fill its buffer saw everything there is.
    int ignored = 0;
    const int waiting = !peek               ? -1
                        : received < length ? static_cast<int>(received < 0 ? 0 : received)
                                            : platform_socket::BytesReadable(fd, &ignored);
    // A receive that found nothing changes nothing a poll would report: only
    // new data can, and it comes from the peer.
    const bool changed = received >= 0 || error != WSAEWOULDBLOCK;
    bool registered = false;
    bool leftKnown = false;
    {
        std::lock_guard lock(World().mutex);
        if (SocketRecord* record = Find(s)) {
            registered = record->window != nullptr;
            record->readArmed = true;
            record->readPostedAt = peek ? waiting : -1;
            // What a receive on a connected socket left queued decides
            // what a poll would now find for it: nothing (left 0), or bytes
            // that make FD_READ due again (left 2 or more; 1 may be the
            // peer's end of stream, which the poll must judge). Its peer's
            // room matters only to a socket waiting for FD_WRITE; with none
            // waiting, this socket's own FD_WRITE included, nothing else is
            // due and the poll is spared.
            leftKnown = received > 0 && left != -1 && left != 1 && registered &&
                        record->state == SocketState::Connected && record->thread == GetCurrentThreadId() &&
                        World().writeWaiters.load() == 0;
            record->readDueKnown = leftKnown && left > 1;
            if (record->readDueKnown &&
                std::find(t_readsDue.begin(), t_readsDue.end(), s) == t_readsDue.end())
                t_readsDue.push_back(s);
            if (changed && !leftKnown) MarkDirty(s, *record);
        }
    }
    // One on a socket that is not registered re-enables nothing; all it can
    // change is the room at its peer's side, which only a socket waiting for
    // FD_WRITE is told about.
    if (changed && !leftKnown && (registered || World().writeWaiters.load() > 0)) CountSocketCall();
    return received < 0 ? Fail(error) : static_cast<int>(received);
}

int shutdown(SOCKET s, int how) {
    CountSocketCall();
    const int fd = DescriptorOf(s);
    if (fd < 0) return SOCKET_ERROR;
    if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
    int error = 0;
    if (platform_socket::ShutdownSides(fd, how, &error) < 0) return Fail(error);
    std::lock_guard lock(World().mutex);
    if (SocketRecord* record = Find(s)) MarkDirty(s, *record);
    return 0;
}

int closesocket(SOCKET s) {
    CountSocketCall();
    int fd;
    {
        std::lock_guard lock(World().mutex);
        SocketRecord* record = Find(s);
        if (!record) return SOCKET_ERROR;
        Unregister(*record);
        fd = record->fd;
        World().sockets.erase(s);
    }
    platform_socket::CloseDescriptor(fd);
    return 0;
}

int ioctlsocket(SOCKET s, LONG command, ULONG* argument) {
    std::lock_guard lock(World().mutex);
    SocketRecord* record = Find(s);
    if (!record) return SOCKET_ERROR;
    if (!argument) return Fail(WSAEFAULT);
    int error = 0;
    if (command == FIONBIO) {
        // A socket under WSAAsyncSelect cannot be made blocking again.
        if (*argument == 0 && record->window) return Fail(WSAEINVAL);
        if (platform_socket::SetNonBlocking(record->fd, *argument != 0, &error) < 0) return Fail(error);
        record->nonBlocking = *argument != 0;
        return 0;
    }
    if (command == FIONREAD) {
        int count = platform_socket::BytesReadable(record->fd, &error);
        if (count < 0) return Fail(error);
        *argument = static_cast<ULONG>(count);
        return 0;
    }
    return Fail(WSAEINVAL);
}

int getsockname(SOCKET s, sockaddr* address, int* length) {
    const int fd = DescriptorOf(s);
    if (fd < 0) return SOCKET_ERROR;
    if (!address || !length || *length < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
    Ipv4Endpoint endpoint{};
    int error = 0;
    if (platform_socket::LocalEndpoint(fd, &endpoint, &error) < 0) return Fail(error);
    WriteEndpoint(endpoint, address, length);
    return 0;
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
    const int fd = DescriptorOf(s);
    if (fd < 0) return SOCKET_ERROR;
    if (!value || length < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
    int number;
    std::memcpy(&number, value, sizeof number);
    int error = 0;
    return platform_socket::SetIntOption(fd, level, name, number, &error) < 0 ? Fail(error) : 0;
}

// ---------------------------------------------------------- notifications
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, LONG events) {
    CountSocketCall();
    std::lock_guard lock(World().mutex);
    SocketRecord* record = Find(s);
    if (!record) return SOCKET_ERROR;
    if (events == 0) {
        Unregister(*record);
        return 0;
    }
    if (!window) return Fail(WSAEINVAL);
    int error = 0;
    // A socket accepted from a non-blocking listener is non-blocking already.
    if (!record->nonBlocking && platform_socket::SetNonBlocking(record->fd, true, &error) < 0)
        return Fail(error);
    record->nonBlocking = true;
    if (!record->window) {
        SocketWorld& world = World();
        if (world.changeWatch.load() < 0) world.changeWatch.store(platform_socket::OpenChangeWatch(&error));
        if (world.changeWatch.load() < 0 ||
            platform_socket::WatchChanges(world.changeWatch.load(), record->fd, s) < 0)
            return Fail(WSAENOBUFS);
        world.registered.fetch_add(1);
    }
    ChangeRecord(*record, [&] {
        record->window = window;
        record->message = message;
        record->events = events;
        record->thread = GetCurrentThreadId();
        // A new registration reports what holds already, as the system does.
        record->readArmed = record->writeArmed = record->acceptArmed = record->closeArmed = true;
    });
    record->readPostedAt = -1;
    record->readDueKnown = false;
    record->tellsLeft = record->tellsLeft || platform_socket::ReportBytesLeft(record->fd);
    MarkDirty(s, *record);
    return 0;
}

namespace platform_socket {

namespace {

struct Watched {
    SOCKET socket;
    SocketState state;
    PollEntry poll;
    int waiting;       // bytes readable (1 for "some" where the count does not matter)
    int pendingError;  // of a finished connect or a failed connection
};

struct Notice {
    HWND window;
    UINT message;
    SOCKET socket;
    LPARAM event;
};

// Decides which events of one socket are due (caller holds the lock).
void CollectNotices(SocketRecord& record, const Watched& w, std::vector<Notice>& out) {
    auto post = [&](LONG event, int error) {
        if (record.events & event)
            out.push_back(Notice{record.window, record.message, w.socket, WSAMAKESELECTREPLY(event, error)});
    };
    switch (record.state) {
    case SocketState::Listening:
        if (record.acceptArmed && w.poll.readable) {
            record.acceptArmed = false;
            post(FD_ACCEPT, 0);
        }
        return;
    case SocketState::Connecting:
        if (!w.poll.writable && !w.poll.failed) return;
        post(FD_CONNECT, w.pendingError);
        if (w.pendingError != 0) {
            record.state = SocketState::Failed;  // nothing more is reported
            return;
        }
        record.state = SocketState::Connected;
        if (record.writeArmed) {
            SetWriteArmed(record, false);
            post(FD_WRITE, 0);
        }
        return;
    case SocketState::Connected: {
        if (record.readArmed && w.waiting > 0 && w.waiting != record.readPostedAt) {
            record.readArmed = false;
            post(FD_READ, 0);
        }
        if (record.writeArmed && w.poll.writable) {
            SetWriteArmed(record, false);
            post(FD_WRITE, 0);
        }
        // The peer's close is told once the program has read every byte, or
        // has looked at what is left (a peek after the last FD_READ) and left
        // it: nothing can come to complete it.
        const bool restSeen = w.waiting == 0 || (record.readArmed && w.waiting == record.readPostedAt);
        if (record.closeArmed && (w.poll.failed || (w.poll.peerClosed && restSeen))) {
            record.closeArmed = false;
            post(FD_CLOSE, w.poll.failed ? (w.pendingError ? w.pendingError : WSAECONNRESET) : 0);
        }
        return;
    }
    default: return;
    }
}

}  // namespace

int WriteWaitersForTest() { return World().writeWaiters.load(); }
long long SocketsLookedAtForTest() { return World().socketsLookedAt.load(); }

namespace {

// The notices made due by receives that left bytes queued, without a poll:
// what a poll would find for those sockets (readable, nothing else new).
void PostReadsDue(SocketWorld& world, std::vector<Notice>& notices) {
    const DWORD thread = GetCurrentThreadId();
    notices.clear();
    {
        std::lock_guard lock(world.mutex);
        for (SOCKET s : t_readsDue) {
            auto found = world.sockets.find(s);
            if (found == world.sockets.end() || !found->second.readDueKnown) continue;
            SocketRecord& record = found->second;
            record.readDueKnown = false;
            if (!record.window || record.thread != thread || record.state != SocketState::Connected) continue;
            CollectNotices(record,
                           Watched{s, record.state, PollEntry{record.fd, true, false, false, false}, 2, 0},
                           notices);
        }
    }
    t_readsDue.clear();
    for (const Notice& n : notices) PostMessageA(n.window, n.message, n.socket, n.event);
}

// Lists the sockets whose changes the system has reported since the last
// take, for their threads' looks.
void TakeReportedChanges(SocketWorld& world) {
    const int watch = world.changeWatch.load(std::memory_order_acquire);
    if (watch < 0) return;
    constexpr int kBatch = 256;
    std::uint64_t keys[kBatch];
    for (;;) {
        const int count = TakeChanges(watch, keys, kBatch);
        if (count > 0) {
            std::lock_guard lock(world.mutex);
            for (int i = 0; i < count; ++i) {
                auto found = world.sockets.find(static_cast<SOCKET>(keys[i]));
                if (found != world.sockets.end()) MarkDirty(found->first, found->second);
            }
        }
        if (count < kBatch) return;
    }
}

}  // namespace

void PostDueSocketNotifications() {
    SocketWorld& world = World();
    if (world.registered.load(std::memory_order_relaxed) == 0) return;
    const std::uint64_t calls = g_SocketCalls.load(std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    if (calls != t_callsAtLastPoll || now - t_lastPoll >= kQuietPollGap) {
        t_callsAtLastPoll = calls;
        t_lastPoll = now;
        TakeReportedChanges(world);
    }
    thread_local std::vector<Notice> notices;
    if (!t_readsDue.empty()) PostReadsDue(world, notices);
    if (world.dirtyCount.load(std::memory_order_relaxed) == 0) return;
    thread_local std::vector<Watched> watched;
    watched.clear();
    notices.clear();
    const DWORD thread = GetCurrentThreadId();
    {
        std::lock_guard lock(world.mutex);
        std::size_t kept = 0;
        for (SOCKET s : world.dirty) {
            auto found = world.sockets.find(s);
            if (found == world.sockets.end()) continue;
            SocketRecord& record = found->second;
            if (record.window && record.thread != thread) {
                world.dirty[kept++] = s;  // its own thread's look takes it
                continue;
            }
            record.dirty = false;
            if (!record.window || record.state == SocketState::Fresh || record.state == SocketState::Failed)
                continue;
            // The count of waiting bytes matters only against a peek's.
            const bool countMatters = record.readArmed && record.readPostedAt >= 0;
            watched.push_back(Watched{s, record.state, PollEntry{record.fd, false, false, false, false},
                                      countMatters ? 0 : -1, 0});
        }
        world.dirty.resize(kept);
        world.dirtyCount.store(static_cast<int>(kept), std::memory_order_relaxed);
    }
    if (watched.empty()) return;
    world.socketsLookedAt.fetch_add(static_cast<long long>(watched.size()), std::memory_order_relaxed);
    thread_local std::vector<PollEntry> entries;
    entries.clear();
    for (const Watched& w : watched) entries.push_back(w.poll);
    PollNow(entries.data(), entries.size());
    for (std::size_t i = 0; i < watched.size(); ++i) {
        Watched& w = watched[i];
        w.poll = entries[i];
        int error = 0;
        // Readable also means closed with nothing left: the count is asked
        // for then, and wherever a peek's count is to be compared.
        if (w.state == SocketState::Connected && w.poll.readable) {
            if (w.waiting == 0 || w.poll.peerClosed || w.poll.failed) {
                w.waiting = BytesReadable(w.poll.fd, &error);
                if (w.waiting < 0) w.waiting = 0;
            } else {
                w.waiting = 1;
            }
        } else {
            w.waiting = 0;
        }
        if ((w.state == SocketState::Connecting && (w.poll.writable || w.poll.failed)) ||
            (w.state == SocketState::Connected && w.poll.failed))
            w.pendingError = PendingError(w.poll.fd);
    }
    {
        std::lock_guard lock(world.mutex);
        for (const Watched& w : watched) {
            auto found = world.sockets.find(w.socket);
            if (found == world.sockets.end() || !found->second.window || found->second.state != w.state)
                continue;
            CollectNotices(found->second, w, notices);
        }
    }
    for (const Notice& n : notices) PostMessageA(n.window, n.message, n.socket, n.event);
}

}  // namespace platform_socket
