// The socket layer on its own: error values, socket numbers and the
// notification messages with their re-enabling rules, read straight from a
// message-only window's queue.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "network_setup.h"
#include "platform/winsock/socket_notify.h"

namespace {

constexpr UINT kNotice = WM_USER + 5;

LRESULT IgnoreProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

struct Notice {
    SOCKET socket;
    int event;
    int error;
    bool operator==(const Notice&) const = default;
};

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = IgnoreProc;
        windowClass.lpszClassName = "MorvelSocketTestWindow";
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "MorvelSocketTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        listener = network_setup::PeerListen(&port);
        ASSERT_NE(listener, INVALID_SOCKET);
    }
    void TearDown() override {
        DestroyWindow(window);
        EXPECT_EQ(WSACleanup(), 0);  // closes whatever a test left open
    }
    // Every notice posted so far (each peek polls the sockets once).
    std::vector<Notice> Drain() {
        std::vector<Notice> notices;
        MSG message;
        while (PeekMessageA(&message, window, 0, 0, PM_REMOVE))
            if (message.message == kNotice)
                notices.push_back(Notice{message.wParam, WSAGETSELECTEVENT(message.lParam),
                                         WSAGETSELECTERROR(message.lParam)});
        return notices;
    }
    // A connected pair: `ours` registered for every event, `theirs` blocking.
    void Connect(SOCKET* ours, SOCKET* theirs) {
        *ours = network_setup::PeerConnect(port);
        ASSERT_NE(*ours, INVALID_SOCKET);
        *theirs = accept(listener, nullptr, nullptr);
        ASSERT_NE(*theirs, INVALID_SOCKET);
        ASSERT_EQ(WSAAsyncSelect(*ours, window, kNotice, FD_READ | FD_WRITE | FD_CLOSE), 0);
    }
    HWND window = nullptr;
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
};

TEST(WinsockStartup, CallsBeforeStartupFailWithNotInitialised) {
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    EXPECT_EQ(WSACleanup(), 0);
}

TEST(WinsockAddresses, DottedTextsAndByteOrder) {
    struct Case {
        const char* text;
        ULONG expected;
    } cases[] = {
        {"127.0.0.1", htonl(0x7F000001)},
        {"10.1.2.3", htonl(0x0A010203)},
        {"255.255.255.255", INADDR_NONE},
        {"1.2.3", INADDR_NONE},
        {"1.2.3.256", INADDR_NONE},
        {"1.2.3.4x", INADDR_NONE},
        {"", INADDR_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(inet_addr(c.text), c.expected) << c.text;
    EXPECT_EQ(htons(0x1234), 0x3412);
    in_addr loopback{inet_addr("127.0.0.1")};
    auto* octets = reinterpret_cast<const unsigned char*>(&loopback.s_addr);
    EXPECT_EQ(octets[0], 127);  // first octet first, as on the wire
}

TEST_F(WinsockTest, SocketValuesAreNeverZeroNorReused) {
    SOCKET a = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(a, INVALID_SOCKET);
    EXPECT_NE(a, 0u);
    closesocket(a);
    SOCKET b = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(b, a);
    EXPECT_EQ(recv(a, nullptr, 0, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(socket(AF_INET, 2, 0), INVALID_SOCKET);  // datagrams are not offered
    EXPECT_EQ(WSAGetLastError(), WSAEPROTONOSUPPORT);
}

TEST_F(WinsockTest, ErrorValuesAreTheSystemsOwn) {
    SOCKET ours, theirs;
    Connect(&ours, &theirs);
    char byte;
    EXPECT_EQ(recv(ours, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(accept(ours, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    ULONG blocking = 0;
    EXPECT_EQ(ioctlsocket(ours, FIONBIO, &blocking), SOCKET_ERROR);  // still under WSAAsyncSelect
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    // A peer that has gone: no signal, a reset.
    closesocket(theirs);
    int result = 0;
    for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i) result = send(ours, "abcd", 4, 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);

    // Nobody listens on a closed port.
    SOCKET lonely = socket(AF_INET, SOCK_STREAM, 0);
    closesocket(listener);
    sockaddr_in address = network_setup::LoopbackAddress(port);
    EXPECT_EQ(connect(lonely, reinterpret_cast<sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

// FD_READ comes once, then again only after recv; a peek re-enables it for
// data that arrives afterwards, not for the bytes it looked at.
TEST_F(WinsockTest, ReadNoticesWaitForTheirReenablingCall) {
    SOCKET ours, theirs;
    Connect(&ours, &theirs);
    EXPECT_EQ(Drain(), (std::vector<Notice>{{ours, FD_WRITE, 0}}));  // writable from the start
    network_setup::PeerSendAll(theirs, "ab", 2);
    EXPECT_EQ(Drain(), (std::vector<Notice>{{ours, FD_READ, 0}}));
    network_setup::PeerSendAll(theirs, "c", 1);
    EXPECT_TRUE(Drain().empty());  // not re-enabled yet
    char buffer[8];
    EXPECT_EQ(recv(ours, buffer, 2, MSG_PEEK), 2);
    EXPECT_TRUE(Drain().empty());  // the peek saw these three bytes already
    network_setup::PeerSendAll(theirs, "d", 1);
    EXPECT_EQ(Drain(), (std::vector<Notice>{{ours, FD_READ, 0}}));
    EXPECT_EQ(recv(ours, buffer, 1, 0), 1);
    EXPECT_EQ(Drain(), (std::vector<Notice>{{ours, FD_READ, 0}}));  // three bytes still wait
    EXPECT_EQ(recv(ours, buffer, 8, 0), 3);
    EXPECT_TRUE(Drain().empty());
}

// FD_WRITE comes again only after a send that would have blocked, once the
// socket has room again.
TEST_F(WinsockTest, WriteNoticeReturnsAfterABlockedSend) {
    SOCKET ours, theirs;
    Connect(&ours, &theirs);
    EXPECT_EQ(Drain(), (std::vector<Notice>{{ours, FD_WRITE, 0}}));
    std::vector<char> block(64 * 1024, 'x');
    long queued = 0;
    while (send(ours, block.data(), static_cast<int>(block.size()), 0) > 0) queued += 1;
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(Drain().empty());  // still full
    std::vector<char> sink(1 << 20);
    bool noticed = false;
    for (int i = 0; i < 10000 && !noticed; ++i) {
        recv(theirs, sink.data(), static_cast<int>(sink.size()), 0);
        for (const Notice& n : Drain()) noticed |= n.event == FD_WRITE;
    }
    EXPECT_TRUE(noticed);
    EXPECT_GT(queued, 0);
}

// FD_CLOSE comes once the peer has closed and the last byte has been read,
// or the bytes left have been peeked at and left (they can never grow).
TEST_F(WinsockTest, CloseNoticeFollowsTheLastByteOrAPeekAtTheRest) {
    for (int flags : {0, MSG_PEEK}) {
        SOCKET ours, theirs;
        Connect(&ours, &theirs);
        Drain();
        network_setup::PeerSendAll(theirs, "xyz", 3);
        closesocket(theirs);
        EXPECT_EQ(Drain(), (std::vector<Notice>{{ours, FD_READ, 0}}));
        EXPECT_TRUE(Drain().empty());
        char buffer[8];
        EXPECT_EQ(recv(ours, buffer, 8, flags), 3);
        EXPECT_EQ(Drain(), (std::vector<Notice>{{ours, FD_CLOSE, 0}}));
        EXPECT_EQ(recv(ours, buffer, 8, 0), flags ? 3 : 0);
        EXPECT_TRUE(Drain().empty());  // once only
        closesocket(ours);
    }
}

TEST_F(WinsockTest, AcceptAndConnectNotices) {
    ASSERT_EQ(WSAAsyncSelect(listener, window, kNotice, FD_ACCEPT), 0);
    SOCKET first = network_setup::PeerConnect(port);
    SOCKET second = network_setup::PeerConnect(port);
    EXPECT_EQ(Drain(), (std::vector<Notice>{{listener, FD_ACCEPT, 0}}));  // once, though two wait
    sockaddr_in peer{};
    int length = sizeof peer;
    SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(Drain(), (std::vector<Notice>{{listener, FD_ACCEPT, 0}}));  // the second one
    // The accepted socket inherits the listener's non-blocking mode.
    char byte;
    EXPECT_EQ(recv(accepted, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    SOCKET connecting = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(WSAAsyncSelect(connecting, window, kNotice, FD_CONNECT | FD_WRITE), 0);
    sockaddr_in address = network_setup::LoopbackAddress(port);
    int result = connect(connecting, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (result == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    std::vector<Notice> notices;
    network_setup::PumpUntil([&] { return notices.size() >= 2; },
                             [&] {
                                 auto more = Drain();
                                 notices.insert(notices.end(), more.begin(), more.end());
                             });
    EXPECT_EQ(notices, (std::vector<Notice>{{connecting, FD_CONNECT, 0}, {connecting, FD_WRITE, 0}}));

    // A refused connection reports its error with FD_CONNECT, and nothing else.
    SOCKET refused = socket(AF_INET, SOCK_STREAM, 0);
    int freePort = network_setup::PortOf(listener);
    closesocket(listener);
    ASSERT_EQ(WSAAsyncSelect(refused, window, kNotice, FD_CONNECT | FD_WRITE | FD_CLOSE | FD_READ), 0);
    address = network_setup::LoopbackAddress(freePort);
    connect(refused, reinterpret_cast<sockaddr*>(&address), sizeof address);
    notices.clear();
    network_setup::PumpUntil([&] { return !notices.empty(); },
                             [&] {
                                 auto more = Drain();
                                 notices.insert(notices.end(), more.begin(), more.end());
                             });
    for (int i = 0; i < 5; ++i) {
        auto more = Drain();
        notices.insert(notices.end(), more.begin(), more.end());
    }
    EXPECT_EQ(notices, (std::vector<Notice>{{refused, FD_CONNECT, WSAECONNREFUSED}}));
    (void)first;
    (void)second;
}

// A receive on a socket that is not registered makes a poll due only while
// some registered socket waits to be told FD_WRITE; the count of those must
// follow every registration, blocked send, notice and close.
TEST_F(WinsockTest, WriteWaitersFollowRegistrationNoticesAndCloses) {
    const int base = platform_socket::WriteWaitersForTest();
    auto waiters = [&] { return platform_socket::WriteWaitersForTest() - base; };
    ASSERT_EQ(WSAAsyncSelect(listener, window, kNotice, FD_ACCEPT), 0);
    EXPECT_EQ(waiters(), 0);  // never told FD_WRITE
    SOCKET ours, theirs;
    Connect(&ours, &theirs);
    std::vector<char> block(64 * 1024, 'x');
    std::vector<char> sink(1 << 20);
    auto fill = [&] {
        while (send(ours, block.data(), static_cast<int>(block.size()), 0) > 0) {}
    };
    auto noticeWrite = [&] {
        for (int i = 0; i < 10000; ++i) {
            recv(theirs, sink.data(), static_cast<int>(sink.size()), 0);
            for (const Notice& n : Drain())
                if (n.event == FD_WRITE) return true;
        }
        return false;
    };
    struct Step {
        const char* what;
        std::function<void()> run;
        int expected;
    };
    const Step steps[] = {
        {"registered", [] {}, 1},
        {"told at the first look", [&] { Drain(); }, 0},
        {"a blocked send", fill, 1},
        {"told once the peer took bytes", [&] { EXPECT_TRUE(noticeWrite()); }, 0},
        {"blocked again", fill, 1},
        {"registration cancelled", [&] { WSAAsyncSelect(ours, window, 0, 0); }, 0},
        {"registered again", [&] { WSAAsyncSelect(ours, window, kNotice, FD_READ | FD_WRITE); }, 1},
        {"registered once more before any look",
         [&] { WSAAsyncSelect(ours, window, kNotice, FD_READ | FD_WRITE); }, 1},
        {"registered without FD_WRITE", [&] { WSAAsyncSelect(ours, window, kNotice, FD_READ); }, 0},
        {"registered with it again", [&] { WSAAsyncSelect(ours, window, kNotice, FD_WRITE); }, 1},
        {"closed while waiting", [&] { closesocket(ours); }, 0},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(waiters(), step.expected) << step.what;
    }
}

// A receive that leaves bytes queued makes FD_READ due again at the next
// look, one that empties the queue makes nothing due until more arrives,
// and the peer's end of stream behind the last byte is told as FD_CLOSE,
// however the socket layer learns what a receive left.
TEST_F(WinsockTest, ReceivesReenableReadAndCloseByWhatTheyLeave) {
    enum Kind { kPeerSends, kPeerCloses, kReceive, kLook };
    struct Step {
        Kind kind;
        int count;                // bytes sent or asked for
        int result;               // of a receive
        std::vector<int> events;  // of a look
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<int> none, read{FD_READ}, close{FD_CLOSE};
    const Case cases[] = {
        {"bytes left after each receive",
         {{kPeerSends, 6, 0, {}},
          {kLook, 0, 0, read},
          {kReceive, 2, 2, {}},
          {kLook, 0, 0, read},
          {kReceive, 3, 3, {}},
          {kLook, 0, 0, read},
          {kReceive, 8, 1, {}},
          {kLook, 0, 0, none}}},
        {"the rest taken before the look",
         {{kPeerSends, 6, 0, {}},
          {kLook, 0, 0, read},
          {kReceive, 2, 2, {}},
          {kReceive, 8, 4, {}},
          {kLook, 0, 0, none}}},
        {"more arrives after the queue was emptied",
         {{kPeerSends, 4, 0, {}},
          {kLook, 0, 0, read},
          {kReceive, 8, 4, {}},
          {kLook, 0, 0, none},
          {kPeerSends, 2, 0, {}},
          {kLook, 0, 0, read},
          {kReceive, 8, 2, {}},
          {kLook, 0, 0, none}}},
        {"the peer closed behind the bytes",
         {{kPeerSends, 6, 0, {}},
          {kPeerCloses, 0, 0, {}},
          {kLook, 0, 0, read},
          {kReceive, 3, 3, {}},
          {kLook, 0, 0, read},
          {kReceive, 2, 2, {}},
          {kLook, 0, 0, read},
          {kReceive, 1, 1, {}},
          {kLook, 0, 0, close},
          {kReceive, 8, 0, {}},
          {kLook, 0, 0, none}}},
        {"the peer closed after the queue was emptied",
         {{kPeerSends, 5, 0, {}},
          {kLook, 0, 0, read},
          {kReceive, 8, 5, {}},
          {kLook, 0, 0, none},
          {kPeerCloses, 0, 0, {}},
          {kLook, 0, 0, close}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SOCKET ours, theirs;
        Connect(&ours, &theirs);
        EXPECT_EQ(Drain(), (std::vector<Notice>{{ours, FD_WRITE, 0}}));
        bool peerOpen = true;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            char bytes[8] = "abcdefg";
            switch (step.kind) {
            case kPeerSends: network_setup::PeerSendAll(theirs, bytes, step.count); break;
            case kPeerCloses:
                closesocket(theirs);
                peerOpen = false;
                break;
            case kReceive: EXPECT_EQ(recv(ours, bytes, step.count, 0), step.result); break;
            case kLook: {
                std::vector<int> events;
                for (const Notice& n : Drain()) {
                    EXPECT_EQ(n.socket, ours);
                    events.push_back(n.event);
                }
                EXPECT_EQ(events, step.events);
                break;
            }
            }
        }
        closesocket(ours);
        if (peerOpen) closesocket(theirs);
    }
}

TEST_F(WinsockTest, CancelledRegistrationPostsNothing) {
    SOCKET ours, theirs;
    Connect(&ours, &theirs);
    ASSERT_EQ(WSAAsyncSelect(ours, window, 0, 0), 0);
    network_setup::PeerSendAll(theirs, "a", 1);
    EXPECT_TRUE(Drain().empty());
}

}  // namespace
