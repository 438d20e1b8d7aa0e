// POSIX sockets under the Windows-shaped socket calls.
#include "platform/winsock/socket_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform_socket {
namespace {

// Windows Sockets codes (the values of winsock.h, which this file cannot see).
int WsaError(int error) {
    // Folds errno into the Windows Sockets codes, several errno values sharing one code: EBADF and
    // ENOTSOCK both become not-a-socket, ECONNRESET and EPIPE both become a reset connection. Any
    // errno not listed here is reported as the network subsystem failing.
    switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10038;  // not a socket
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
#if EAGAIN != EWOULDBLOCK
    // Guarded because where EAGAIN equals EWOULDBLOCK, the two would be duplicate case labels and
    // the switch would not compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK:
    // EINPROGRESS joins would-block, so a connect still under way on a non-blocking descriptor
    // reports the same code as a full or empty socket.
    case EINPROGRESS: return 10035;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    default: return 10050;  // the network subsystem failed
    }
}

// Reads errno, so it must be called straight after the failing system call, before anything else
// can change errno. It answers -1 so callers can return it directly.
int Fail(int* error) {
    *error = WsaError(errno);
    return -1;
}

// The endpoint's fields are already in network byte order and are copied without conversion.
sockaddr_in ToSockaddr(Ipv4Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = endpoint.port;
    address.sin_addr.s_addr = endpoint.address;
    return address;
}

}  // namespace

namespace {
// Small writes go out at once: a framed message is sent as its prefix and
// then its payload, and waiting to coalesce the two would cost a round trip
// (or a delayed acknowledgement) per message.
void SendAtOnce(int fd) {
    // A failure to set the option is ignored; the socket still works, only without immediate
    // sends.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
}  // namespace

int OpenStream(int* error) {
    // SOCK_CLOEXEC keeps the descriptor from passing to programs started by exec.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(error);
    SendAtOnce(fd);
    return fd;
}

void CloseDescriptor(int fd) { ::close(fd); }

int BindTo(int fd, Ipv4Endpoint endpoint, int* error) {
    sockaddr_in address = ToSockaddr(endpoint);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ? Fail(error) : 0;
}

int ListenOn(int fd, int backlog, int* error) { return ::listen(fd, backlog) < 0 ? Fail(error) : 0; }

int AcceptFrom(int fd, Ipv4Endpoint* peer, bool nonBlocking, int* error) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // The accepted descriptor gets non-blocking mode through accept4's flags, with no separate
    // fcntl call.
    int flags = SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
    int accepted;
    do {
        accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&address), &length, flags);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) return Fail(error);
    // Accepted sockets get the same immediate-send setting as sockets from OpenStream.
    SendAtOnce(accepted);
    peer->address = address.sin_addr.s_addr;
    peer->port = address.sin_port;
    return accepted;
}

int ConnectTo(int fd, Ipv4Endpoint endpoint, int* error) {
    sockaddr_in address = ToSockaddr(endpoint);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 0;
    return Fail(error);
}

long SendBytes(int fd, const void* data, std::size_t length, bool outOfBand, int* error) {
    ssize_t sent;
    do {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, reported as a reset
        // connection, instead of raising SIGPIPE.
        sent = ::send(fd, data, length, MSG_NOSIGNAL | (outOfBand ? MSG_OOB : 0));
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? Fail(error) : static_cast<long>(sent);
}

long ReceiveBytes(int fd, void* buffer, std::size_t length, bool peek, int* error) {
    ssize_t received;
    do {
        received = ::recv(fd, buffer, length, peek ? MSG_PEEK : 0);
    } while (received < 0 && errno == EINTR);
    return received < 0 ? Fail(error) : static_cast<long>(received);
}

bool ReportBytesLeft(int fd) {
    int one = 1;
    // TCP_INQ is Linux's; where the kernel does not know it, setsockopt fails and the answer is
    // false.
    return ::setsockopt(fd, IPPROTO_TCP, TCP_INQ, &one, sizeof one) == 0;
}

long ReceiveBytesTellingLeft(int fd, void* buffer, std::size_t length, int* left, int* error) {
    iovec part{buffer, length};
    // Room for exactly one control message that carries an int.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t received;
    do {
        // Reset on each attempt because recvmsg rewrites msg_controllen.
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        received = ::recvmsg(fd, &message, 0);
    } while (received < 0 && errno == EINTR);
    *left = -1;
    if (received < 0) return Fail(error);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_TCP && c->cmsg_type == TCP_CM_INQ && c->cmsg_len >= CMSG_LEN(sizeof(int)))
            std::memcpy(left, CMSG_DATA(c), sizeof(int));
    return static_cast<long>(received);
}

int ShutdownSides(int fd, int how, int* error) {
    // 0 shuts the receiving side, 1 the sending side, and any other value both.
    int side = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(fd, side) < 0 ? Fail(error) : 0;
}

int SetNonBlocking(int fd, bool nonBlocking, int* error) {
    // Read-modify-write, so the descriptor's other status flags are kept.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return Fail(error);
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) < 0 ? Fail(error) : 0;
}

int BytesReadable(int fd, int* error) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) < 0 ? Fail(error) : count;
}

int LocalEndpoint(int fd, Ipv4Endpoint* endpoint, int* error) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) return Fail(error);
    endpoint->address = address.sin_addr.s_addr;
    endpoint->port = address.sin_port;
    return 0;
}

int SetIntOption(int fd, int level, int name, int value, int* error) {
    int posixLevel, posixName;
    // Each accepted Windows level and name pair maps to the POSIX option set on its own line; any
    // other pair fails at once, without touching the descriptor.
    if (level == 0xFFFF && name == 0x0004) {
        posixLevel = SOL_SOCKET, posixName = SO_REUSEADDR;
    } else if (level == 0xFFFF && name == 0x1001) {
        posixLevel = SOL_SOCKET, posixName = SO_SNDBUF;
    } else if (level == 0xFFFF && name == 0x1002) {
        posixLevel = SOL_SOCKET, posixName = SO_RCVBUF;
    } else if (level == 6 && name == 0x0001) {
        posixLevel = IPPROTO_TCP, posixName = TCP_NODELAY;
    } else {
        *error = 10042;  // WSAENOPROTOOPT
        return -1;
    }
    return ::setsockopt(fd, posixLevel, posixName, &value, sizeof value) < 0 ? Fail(error) : 0;
}

int PendingError(int fd) {
    int pending = 0;
    socklen_t length = sizeof pending;
    // When SO_ERROR cannot be read, the errno of that failure is reported in its place. Reading
    // SO_ERROR also clears it, so a second call answers 0.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) < 0) pending = errno;
    return pending == 0 ? 0 : WsaError(pending);
}

void PollNow(PollEntry* entries, std::size_t count) {
    // Kept per thread and reused, so repeated looks do not allocate and threads never share the
    // array.
    thread_local std::vector<pollfd> fds;
    fds.resize(count);
    // POLLRDHUP is asked for so the peer's shutdown of its sending side shows apart from plain
    // readable data; POLLERR, POLLHUP and POLLNVAL are reported without being asked.
    for (std::size_t i = 0; i < count; ++i) fds[i] = pollfd{entries[i].fd, POLLIN | POLLOUT | POLLRDHUP, 0};
    int ready;
    do {
        // A timeout of 0: poll answers at once and never waits.
        ready = ::poll(fds.data(), count, 0);
    } while (ready < 0 && errno == EINTR);
    for (std::size_t i = 0; i < count; ++i) {
        // When poll fails or finds nothing ready, every entry gets all four flags false.
        short events = ready > 0 ? fds[i].revents : 0;
        entries[i].readable = (events & POLLIN) != 0;
        entries[i].writable = (events & POLLOUT) != 0;
        entries[i].peerClosed = (events & (POLLRDHUP | POLLHUP)) != 0;
        entries[i].failed = (events & (POLLERR | POLLNVAL)) != 0;
    }
}

int OpenChangeWatch(int* error) {
    const int watch = ::epoll_create1(EPOLL_CLOEXEC);
    return watch < 0 ? Fail(error) : watch;
}

int WatchChanges(int watch, int fd, std::uint64_t key) {
    // Edge-triggered: each change is reported once, whether or not the
    // descriptor is still ready, so a ready socket that nothing happens to
    // is not reported again and again.
    epoll_event event{};
    // EPOLLOUT is watched alongside input, so room to send also counts as a change that is
    // reported.
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    // The key comes back unchanged from TakeChanges.
    event.data.u64 = key;
    // Adding a descriptor that is already in the set fails, which answers -1.
    return ::epoll_ctl(watch, EPOLL_CTL_ADD, fd, &event);
}

// A failure to remove the descriptor is ignored.
void StopWatchingChanges(int watch, int fd) { ::epoll_ctl(watch, EPOLL_CTL_DEL, fd, nullptr); }

int TakeChanges(int watch, std::uint64_t* keys, int capacity) {
    thread_local std::vector<epoll_event> events;
    // capacity must be positive: epoll_wait refuses a zero or negative maximum, and that failure
    // answers 0 below.
    events.resize(static_cast<std::size_t>(capacity));
    int count;
    do {
        count = ::epoll_wait(watch, events.data(), capacity, 0);
    } while (count < 0 && errno == EINTR);
    for (int i = 0; i < count; ++i) keys[i] = events[static_cast<std::size_t>(i)].data.u64;
    // A failed wait answers 0, the same as finding no changes.
    return count < 0 ? 0 : count;
}

}  // namespace platform_socket
