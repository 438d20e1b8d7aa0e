// The POSIX side of the socket layer, kept in its own translation unit so
// the system's socket declarations never meet the Windows-shaped ones of
// winsock.h. Every call answers -1 on failure and stores the Windows Sockets
// error code for it in *error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform_socket {

struct Ipv4Endpoint {
    std::uint32_t address;  // network byte order
    std::uint16_t port;     // network byte order
};

int OpenStream(int* error);  // a new TCP socket's descriptor
void CloseDescriptor(int fd);
int BindTo(int fd, Ipv4Endpoint endpoint, int* error);
int ListenOn(int fd, int backlog, int* error);
// A new descriptor (non-blocking when asked) and the peer's endpoint.
int AcceptFrom(int fd, Ipv4Endpoint* peer, bool nonBlocking, int* error);
// A connection under way on a non-blocking descriptor fails with
// WSAEWOULDBLOCK.
int ConnectTo(int fd, Ipv4Endpoint endpoint, int* error);
long SendBytes(int fd, const void* data, std::size_t length, bool outOfBand, int* error);
long ReceiveBytes(int fd, void* buffer, std::size_t length, bool peek, int* error);
// Asks the system to tell, with every receive, how many bytes are left
// queued behind it. False where it cannot.
bool ReportBytesLeft(int fd);
// A receive (not a peek) that also tells what is left on a descriptor
// set up by ReportBytesLeft: *left is the count of bytes still queued, 1
// when the peer's end of stream is queued with nothing before it (the
// system does not tell the two apart), -1 when not told.
long ReceiveBytesTellingLeft(int fd, void* buffer, std::size_t length, int* left, int* error);
int ShutdownSides(int fd, int how, int* error);  // SD_RECEIVE, SD_SEND, SD_BOTH
int SetNonBlocking(int fd, bool nonBlocking, int* error);
int BytesReadable(int fd, int* error);
int LocalEndpoint(int fd, Ipv4Endpoint* endpoint, int* error);
// Windows option level and name (SOL_SOCKET or IPPROTO_TCP).
int SetIntOption(int fd, int level, int name, int value, int* error);
// The pending error of a descriptor (a finished connect), as a Windows code.
int PendingError(int fd);

struct PollEntry {
    int fd;
    bool readable;  // data or a connection waits, or end of stream
    bool writable;
    bool peerClosed;  // the peer shut down its sending side
    bool failed;      // error or hang-up
};
// Looks at every entry without waiting.
void PollNow(PollEntry* entries, std::size_t count);

// A set of descriptors whose changes the system reports as they happen
// (data or a connection arriving, room to send, a close, an error), so a
// look at many sockets costs what changed, not how many there are.
int OpenChangeWatch(int* error);
// Adds a descriptor under `key`; -1 when it cannot be watched.
int WatchChanges(int watch, int fd, std::uint64_t key);
void StopWatchingChanges(int watch, int fd);
// The keys of descriptors that changed since the last call, without
// waiting: at most `capacity`; the count.
int TakeChanges(int watch, std::uint64_t* keys, int capacity);

}  // namespace platform_socket
