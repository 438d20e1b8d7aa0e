// Network handles: validation, accepting, notifications, loss and closing,
// and the end of the network, over loopback connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "network_fixture.h"
#include "platform/winsock/socket_notify.h"
#include "system/services/clock.h"

namespace {

using network_setup::PumpUntil;
using network_setup::Record;

const std::string kNotValid = "有効なネットワークハンドルではありません in ";
const std::string kFailed = "このネットワークハンドルにはエラーが発生しています in ";

TEST(NetworkNotStarted, EveryOperationAnswersAtOnceAndLogsNothing) {
    ASSERT_EQ(NetWorkSystem.StartedFlag, 0);
    const int handle = MakeResourceHandle(HANDLETYPE_NETWORK, 0, 0);
    EXPECT_EQ(AcceptNetWork(), -1);
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    EXPECT_EQ(CloseNetWorkHandle(handle), -1);
    EXPECT_EQ(ProcessNetWorkMessages(1), 0);
    EXPECT_EQ(TerminateNetWork(), 0);
    EXPECT_EQ(NetWorkRecv(handle, nullptr, 0), -1);
    EXPECT_EQ(NetWorkSend(handle, "", 0), -1);
    EXPECT_EQ(GetNetWorkDataLength(handle), -1);
    EXPECT_EQ(RecvSocket(handle), -1);
    EXPECT_EQ(SendSocket(handle), -1);
}

TEST_F(NetworkTest, MalformedOrStaleHandlesAreRefusedSilently) {
    SOCKET peer;
    const int handle = AcceptPeer(&peer);
    ASSERT_GE(handle, 0);
    const int slot = GetResourceHandleSlot(handle);
    const int code = GetResourceHandleCheckCode(handle);
    const int cases[] = {
        -1,
        MakeResourceHandle(HANDLETYPE_GRAPH, code, slot),
        MakeResourceHandle(HANDLETYPE_NETWORK, code, 4097),
        MakeResourceHandle(HANDLETYPE_NETWORK, code, 0xFFFF),
        MakeResourceHandle(HANDLETYPE_NETWORK, code, slot + 1),  // empty slot
        MakeResourceHandle(HANDLETYPE_NETWORK, (code + 1) & 2047, slot),
    };
    NewLogLines();
    for (int bad : cases) {
        EXPECT_EQ(GetNetWorkAcceptState(bad), -1) << std::hex << bad;
        EXPECT_EQ(CloseNetWorkHandle(bad), -1) << std::hex << bad;
        EXPECT_EQ(NetWorkRecv(bad, nullptr, 0), -1);
    }
    EXPECT_TRUE(NewLogLines().empty());
    EXPECT_EQ(GetNetWorkAcceptState(handle), 1);
    // The listening record's slot, 4096, passes validation.
    EXPECT_EQ(GetNetWorkAcceptState(NetWorkSystem.HandleTable[NETWORK_LISTEN_SLOT]->ListNode.Id), 1);
}

TEST_F(NetworkTest, ClosedAndFailedRecordsAreNamedInTheLog) {
    SOCKET peer;
    const int handle = AcceptPeer(&peer);
    NetWorkHandleData* data = Record(handle);
    NewLogLines();
    data->ErrorFlag = 1;
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    EXPECT_EQ(NetWorkSend(handle, "x", 1), -1);
    data->UseFlag = 0;
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    EXPECT_EQ(CloseNetWorkHandle(handle), -1);  // silent for a closed record
    EXPECT_EQ(NewLogLines(),
              (std::vector<std::string>{kFailed + "GetNetWorkAcceptStateh", kFailed + "NetWorkSend",
                                        kNotValid + "GetNetWorkAcceptState"}));
    data->UseFlag = 1;
    // A failed handle is closed without a text, and without draining.
    EXPECT_EQ(CloseNetWorkHandle(handle), 0);
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(NetworkTest, AcceptedHandlesTakeTheLowestSlotAndTheNextCheckCode) {
    std::vector<int> handles;
    for (int i = 0; i < 10; ++i) {
        SOCKET peer;
        handles.push_back(AcceptPeer(&peer));
        ASSERT_EQ(GetResourceHandleSlot(handles.back()), i);
    }
    const int lastCode = GetResourceHandleCheckCode(handles.back());
    ASSERT_EQ(CloseNetWorkHandle(handles[3]), 0);
    SOCKET peer;
    const int reused = AcceptPeer(&peer);
    EXPECT_EQ(GetResourceHandleSlot(reused), 3);
    EXPECT_EQ(GetResourceHandleCheckCode(reused), lastCode + 1);
    NetWorkHandleData* data = Record(reused);
    EXPECT_EQ(data->FramedFlag, 1);
    EXPECT_EQ(data->AutoCloseFlag, 1);
    EXPECT_EQ(data->PeerAddress[0], 127);
    EXPECT_EQ(data->PeerAddress[3], 1);
    EXPECT_EQ(data->PeerPort, htons(static_cast<WORD>(network_setup::PortOf(peer))));  // network order
}

TEST_F(NetworkTest, CheckCodesWrapAndAFailedAcceptTakesNone) {
    network_setup::Listen();
    port_ = network_setup::PortOf(NetWorkSystem.HandleTable[NETWORK_LISTEN_SLOT]->Socket);
    NetWorkSystem.NextCheckCode = 2047;
    NewLogLines();
    EXPECT_EQ(AcceptNetWork(), -1);  // nothing pending: accept fails
    EXPECT_EQ(NewLogLines(), (std::vector<std::string>{"ネットワークログ。acceptに失敗しました[10035]"}));
    EXPECT_EQ(NetWorkSystem.NextCheckCode, 2047);
    EXPECT_EQ(NetWorkSystem.HandleTable[0], nullptr);
    SOCKET peer;
    const int first = AcceptPeer(&peer);
    EXPECT_EQ(GetResourceHandleCheckCode(first), 2047);
    const int second = AcceptPeer(&peer);
    EXPECT_EQ(GetResourceHandleCheckCode(second), 0);
}

TEST_F(NetworkTest, AFullTableRefusesWithoutAccepting) {
    SOCKET peer;
    const int first = AcceptPeer(&peer);
    ASSERT_EQ(GetResourceHandleSlot(first), 0);
    // The other connection slots hold records without sockets of their own.
    for (int slot = 1; slot < NETWORK_CONNECTION_SLOTS; ++slot) network_setup::AddRecord(slot, 0);
    NewLogLines();
    SOCKET waiting = TrackPeer(network_setup::PeerConnect(port_));
    ASSERT_TRUE(PumpUntil([&] { return !NewLogLines().empty(); }));
    EXPECT_EQ(AcceptNetWork(), -1);
    EXPECT_EQ(NewLogLines(),
              (std::vector<std::string>{"空きソケットデータがなかったので accept を拒否しました "}));
    // The connection stays pending until a slot is free.
    const int last = MakeResourceHandle(HANDLETYPE_NETWORK, NetWorkSystem.HandleTable[4095]->CheckCode, 4095);
    ASSERT_EQ(CloseNetWorkHandle(last), 0);
    EXPECT_EQ(AcceptNetWork(), 1);
    EXPECT_EQ(GetResourceHandleSlot(network_setup::NewestHandle()), 4095);
    (void)waiting;
}

TEST_F(NetworkTest, ALostConnectionIsNoticedThenClosedByThePump) {
    SOCKET peer;
    const int handle = AcceptPeer(&peer);
    ClosePeer(peer);
    ASSERT_TRUE(PumpUntil([&] { return Record(handle)->ConnectFlag == 0; }));
    ProcessNetWorkMessages(1);  // lost, not yet noticed: stays
    ASSERT_NE(Record(handle), nullptr);
    EXPECT_EQ(GetNetWorkAcceptState(handle), 0);
    EXPECT_EQ(Record(handle)->DisconnectNoticeFlag, 1);
    ProcessNetWorkMessages(0);
    ProcessNetWorkMessages(2);
    ASSERT_NE(Record(handle), nullptr);  // only the pump's own call closes
    NewLogLines();
    ProcessNetWorkMessages(1);
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(NetworkTest, ManualCloseHandlesStayUntilClosedAndFailedOnesAlwaysGo) {
    NetWorkSystem.ManualCloseSetting = 1;
    SOCKET peer, other;
    const int manual = AcceptPeer(&peer);
    const int failing = AcceptPeer(&other);
    EXPECT_EQ(Record(manual)->AutoCloseFlag, 0);
    ClosePeer(peer);
    ASSERT_TRUE(PumpUntil([&] { return Record(manual)->ConnectFlag == 0; }));
    EXPECT_EQ(GetNetWorkAcceptState(manual), 0);
    Record(failing)->ErrorFlag = 1;
    ProcessNetWorkMessages(1);
    EXPECT_EQ(GetNetWorkAcceptState(manual), 0);
    EXPECT_EQ(Record(failing), nullptr);
    EXPECT_EQ(CloseNetWorkHandle(manual), 0);
    EXPECT_EQ(Record(manual), nullptr);
}

TEST_F(NetworkTest, NotificationsOfTheirOwnKind) {
    SOCKET peer;
    const int handle = AcceptPeer(&peer);
    NetWorkHandleData* data = Record(handle);
    data->ConnectFlag = 0;
    EXPECT_EQ(OnNetWorkSocketEvent(data->Socket, WSAMAKESELECTREPLY(FD_CONNECT, WSAECONNREFUSED)), 1);
    EXPECT_EQ(data->ConnectFlag, 0);
    EXPECT_EQ(OnNetWorkSocketEvent(data->Socket, WSAMAKESELECTREPLY(FD_OOB, 0)), 1);
    EXPECT_EQ(data->ConnectFlag, 0);
    EXPECT_EQ(OnNetWorkSocketEvent(data->Socket, WSAMAKESELECTREPLY(FD_CONNECT, 0)), 1);
    EXPECT_EQ(data->ConnectFlag, 1);
    NewLogLines();
    EXPECT_EQ(OnNetWorkSocketEvent(987654, WSAMAKESELECTREPLY(FD_READ, 0)), 0);
    EXPECT_EQ(NewLogLines(), (std::vector<std::string>{"通信エラー No.1"}));
}

TEST_F(NetworkTest, ConnectionsMadeFromThisSideHearTheirConnect) {
    int peerPort = 0;
    SOCKET listener = TrackPeer(network_setup::PeerListen(&peerPort));
    const int handle = network_setup::Connect(peerPort, true, true);
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(PumpUntil([&] { return Record(handle)->ConnectFlag == 1; }));
    TrackPeer(accept(listener, nullptr, nullptr));

    // Nobody listens any more: the connect notification carries the error.
    ClosePeer(listener);
    const int refused = network_setup::Connect(peerPort, true, true);
    ASSERT_GE(refused, 0);
    PumpUntil([] { return false; }, [] { ProcessNetWorkMessages(0); }, 20);
    EXPECT_EQ(Record(refused)->ConnectFlag, 0);
}

TEST_F(NetworkTest, TerminateClosesEverythingAndLogsBothSteps) {
    SOCKET peers[3];
    for (SOCKET& peer : peers) ASSERT_GE(AcceptPeer(&peer), 0);
    NewLogLines();
    EXPECT_EQ(TerminateNetWork(), 0);
    EXPECT_EQ(NewLogLines(), (std::vector<std::string>{"ネットワーク関連の終了処理を行います ",
                                                       "ネットワーク関連の終了処理は完了しました"}));
    EXPECT_EQ(NetWorkSystem.StartedFlag, 0);
    EXPECT_EQ(NetWorkSystem.HandleTable[NETWORK_LISTEN_SLOT], nullptr);
    EXPECT_EQ(AcceptNetWork(), -1);
    // Each peer sees its connection end.
    char byte;
    for (SOCKET peer : peers) EXPECT_EQ(recv(peer, &byte, 1, 0), 0);
}

int OpenConnections() {
    int open = 0;
    for (int slot = 0; slot < NETWORK_CONNECTION_SLOTS; ++slot)
        open += NetWorkSystem.HandleTable[slot] != nullptr;
    return open;
}

// The pump passes until `done`, with `beforePass` run ahead of each (as the
// program's own frame would); how many connections each pass opened or
// closed.
template <class Done, class BeforePass>
std::vector<int> ChangesPerPass(Done done, BeforePass beforePass) {
    std::vector<int> changes;
    PumpUntil(done, [&] {
        beforePass();
        const int before = OpenConnections();
        ProcessNetWorkMessages(1);
        if (OpenConnections() != before) changes.push_back(std::abs(OpenConnections() - before));
    });
    return changes;
}

// A crowd of peers that connect at once, and later all leave at once, is
// served over a few pump passes, each taking a bounded share; and a look at
// the sockets costs what changed: the sockets asked about grow with the
// connections, not with their square.
TEST_F(NetworkTest, ACrowdArrivingOrLeavingAtOnceIsServedInBoundedShares) {
    constexpr int kPeers = 300;
    port_ = network_setup::Listen();
    std::vector<SOCKET> crowd;
    for (int i = 0; i < kPeers; ++i) crowd.push_back(TrackPeer(network_setup::PeerConnect(port_)));
    long long looks = platform_socket::SocketsLookedAtForTest();
    std::vector<int> accepted = ChangesPerPass([&] { return OpenConnections() == kPeers; }, [] {});
    ASSERT_EQ(OpenConnections(), kPeers);
    EXPECT_LE(*std::max_element(accepted.begin(), accepted.end()), 64);
    EXPECT_LE(accepted.size(), 10u);
    EXPECT_LE(platform_socket::SocketsLookedAtForTest() - looks, 8LL * kPeers) << "while accepting";

    // The program asks after each connection every frame, so each loss is
    // noticed, and the pump closes them.
    looks = platform_socket::SocketsLookedAtForTest();
    for (SOCKET peer : crowd) ClosePeer(peer);
    std::vector<int> closed =
        ChangesPerPass([&] { return OpenConnections() == 0; },
                       [] {
                           for (int slot = 0; slot < NETWORK_CONNECTION_SLOTS; ++slot)
                               if (NetWorkHandleData* data = NetWorkSystem.HandleTable[slot])
                                   GetNetWorkAcceptState(data->ListNode.Id);
                       });
    ASSERT_EQ(OpenConnections(), 0);
    EXPECT_LE(*std::max_element(closed.begin(), closed.end()), 64);
    EXPECT_LE(closed.size(), 10u);
    EXPECT_LE(platform_socket::SocketsLookedAtForTest() - looks, 8LL * kPeers) << "while closing";
}

// An advancing clock, so a drain that cannot finish ends at once.
DWORD g_Clock = 0;
DWORD AdvancingClock() { return g_Clock += 7; }

// A connection accepted while another handle drains lands in a slot the
// sweep has passed; it must be closed all the same.
TEST_F(NetworkTest, TerminateLeavesNoConnectionAcceptedDuringADrain) {
    std::vector<int> handles;
    for (int i = 0; i < 6; ++i) {
        SOCKET peer;
        handles.push_back(AcceptPeer(&peer));
    }
    for (int i = 0; i < 5; ++i) CloseNetWorkHandle(handles[static_cast<std::size_t>(i)]);
    // Slot 5 has bytes queued that its peer never reads.
    std::vector<char> block(1 << 20, 'q');
    for (int i = 0; i < 16; ++i) NetWorkSend(handles[5], block.data(), static_cast<int>(block.size()));
    ASSERT_GT(Record(handles[5])->SendRing.StoredBytes, 0);
    SOCKET pending = TrackPeer(network_setup::PeerConnect(port_));
    ClockSources sources = GetClockSources();
    sources.TimeGetTime = AdvancingClock;
    SetClockSources(&sources);
    TerminateNetWork();
    SetClockSources(nullptr);
    // The pending peer sees its connection closed or reset, never left open.
    network_setup::SetBlocking(pending, false);
    EXPECT_TRUE(PumpUntil(
        [&] {
            char byte;
            int n = recv(pending, &byte, 1, 0);
            return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
        },
        [] {}, 2000));
}

}  // namespace
