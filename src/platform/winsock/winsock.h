// src/platform/winsock/: Windows Sockets 1.1 for IPv4 TCP stream sockets, on
// POSIX non-blocking sockets and epoll, with WSAAsyncSelect's notifications
// posted to the engine's message queues. No UDP, no IPv6 and no host-name
// resolution.
//
// Stream sockets as the engine's network code uses them: IPv4 TCP with the
// Windows Sockets 1.1 names, values and error codes. Implemented on POSIX
// non-blocking-capable sockets (winsock.cpp, socket_posix.cpp).
//
// Socket values are the layer's own numbers, never 0 and never reused while
// the layer runs, so a notification still queued for a closed socket cannot
// reach a newer one. Every send passes MSG_NOSIGNAL underneath: a peer that
// has gone away gives WSAECONNRESET, never a signal. Stream sockets start
// with TCP_NODELAY set, so a short send is not held back to be coalesced.
//
// WSAAsyncSelect is emulated: whenever a thread peeks its message queue, its
// registered sockets that have changed since its last look (by its own calls,
// or as the system reports) are polled, and each event is posted to the
// registered window as the system would post it (see WSAAsyncSelect). A
// look costs what changed, not how many sockets are registered.
#pragma once

#include "platform/kernel/win32.h"

using SOCKET = UINT_PTR;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

constexpr WORD MAKEWORD(int low, int high) {
    return static_cast<WORD>((static_cast<unsigned>(low) & 0xFF) |
                             ((static_cast<unsigned>(high) & 0xFF) << 8));
}

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};

// ------------------------------------------------------------ addresses
constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int IPPROTO_TCP = 6;
constexpr ULONG INADDR_ANY = 0;
constexpr ULONG INADDR_LOOPBACK = 0x7F000001;  // host order
constexpr ULONG INADDR_NONE = 0xFFFFFFFFu;
constexpr int SOMAXCONN = 0x7FFFFFFF;

// An IPv4 address in network byte order: its first octet is the lowest
// byte in memory.
struct in_addr {
    ULONG s_addr;
};
struct sockaddr {
    WORD sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    short sin_family;
    WORD sin_port;  // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16, "the system's IPv4 address record is 16 bytes");

WORD htons(WORD value);
WORD ntohs(WORD value);
ULONG htonl(ULONG value);
ULONG ntohl(ULONG value);
// Dotted decimal "a.b.c.d" to a network-order address; INADDR_NONE when the
// text is not one.
ULONG inet_addr(const char* text);

// ------------------------------------------------------------- options
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SO_RCVBUF = 0x1002;
constexpr int TCP_NODELAY = 0x0001;
constexpr LONG FIONBIO = static_cast<LONG>(0x8004667Eu);
constexpr LONG FIONREAD = static_cast<LONG>(0x4004667Fu);

constexpr int MSG_OOB = 0x1;
constexpr int MSG_PEEK = 0x2;
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// ------------------------------------------------------------------ errors
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;

// ---------------------------------------------------------- notifications
constexpr LONG FD_READ = 0x01;
constexpr LONG FD_WRITE = 0x02;
constexpr LONG FD_OOB = 0x04;
constexpr LONG FD_ACCEPT = 0x08;
constexpr LONG FD_CONNECT = 0x10;
constexpr LONG FD_CLOSE = 0x20;

constexpr LPARAM WSAMAKESELECTREPLY(int event, int error) {
    return static_cast<LPARAM>((static_cast<DWORD>(error) << 16) | (static_cast<DWORD>(event) & 0xFFFF));
}
constexpr int WSAGETSELECTEVENT(LPARAM lParam) { return static_cast<int>(lParam & 0xFFFF); }
constexpr int WSAGETSELECTERROR(LPARAM lParam) { return static_cast<int>((lParam >> 16) & 0xFFFF); }

// ------------------------------------------------------------------ calls
// Versions 1.1 to 2.2 are accepted; calls counted, each WSACleanup ends one.
// The last WSACleanup closes every socket that is still open.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
// The calling thread's last error from a socket call.
int WSAGetLastError();
void WSASetLastError(int error);

// Only AF_INET stream sockets. A new socket blocks until FIONBIO or
// WSAAsyncSelect makes it non-blocking; a socket accepted from a
// non-blocking listening socket is non-blocking too.
SOCKET socket(int family, int type, int protocol);
int bind(SOCKET s, const sockaddr* address, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* length);
// On a non-blocking socket a connection that is not up at once fails with
// WSAEWOULDBLOCK; FD_CONNECT reports its outcome.
int connect(SOCKET s, const sockaddr* address, int length);
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int ioctlsocket(SOCKET s, LONG command, ULONG* argument);
int getsockname(SOCKET s, sockaddr* address, int* length);
int setsockopt(SOCKET s, int level, int name, const char* value, int length);

// Registers the socket's events for notification to `window` as `message`
// (wParam the socket, lParam WSAMAKESELECTREPLY(event, error)) and makes the
// socket non-blocking; events 0 cancels the registration. Each event is
// posted once and then waits for its re-enabling call, as on the system:
// FD_READ after recv (a peek re-enables it only for data that arrives after
// it, so a loop that peeks at an incomplete record does not spin), FD_WRITE
// after a send that failed with WSAEWOULDBLOCK or took only part of its
// bytes, FD_ACCEPT after accept;
// FD_CONNECT and FD_CLOSE come once. FD_CLOSE is posted once the peer has
// closed and every byte has been read (or the bytes left have been peeked
// at since the last FD_READ and left where they are), or at once with the
// error when the connection is reset.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, LONG events);
