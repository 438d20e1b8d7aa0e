// Framed and raw data over loopback, against a peer written here: framed
// messages in pieces and together, wrapped payloads, backed-up sends,
// refused length prefixes, and raw lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "network_fixture.h"

namespace {

using network_setup::PeerReceive;
using network_setup::PeerSendAll;
using network_setup::PumpUntil;
using network_setup::Record;

std::string Message(const std::string& payload) {
    std::int32_t length = static_cast<std::int32_t>(payload.size());
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes + payload;
}

std::string Pattern(int length, int seed = 0) {
    std::string text(static_cast<std::size_t>(length), '\0');
    for (int i = 0; i < length; ++i)
        text[static_cast<std::size_t>(i)] = static_cast<char>('a' + (i + seed) % 26);
    return text;
}

class NetworkDataTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        handle = AcceptPeer(&peer);
        ASSERT_GE(handle, 0);
        NewLogLines();
    }
    // Pumps until the handle reports `length` complete bytes.
    bool WaitForData(int length) {
        return PumpUntil([&] { return GetNetWorkDataLength(handle) == length; });
    }
    std::string Take(int length) {
        std::string out(static_cast<std::size_t>(length), '\0');
        EXPECT_EQ(NetWorkRecv(handle, out.data(), length), 0);
        return out;
    }
    // Reads one framed message from the peer's side.
    std::string PeerMessage() {
        std::int32_t length = -1;
        if (!PeerReceive(peer, &length, 4)) return "<no prefix>";
        std::string payload(static_cast<std::size_t>(length), '\0');
        if (length > 0 && !PeerReceive(peer, payload.data(), length)) return "<short payload>";
        return payload;
    }
    int handle = -1;
    SOCKET peer = INVALID_SOCKET;
};

TEST_F(NetworkDataTest, APrefixInPiecesIsTakenOnlyWhenWhole) {
    std::string bytes = Message("hello");
    PeerSendAll(peer, bytes.data(), 1);
    for (int i = 0; i < 3; ++i) ProcessNetWorkMessages(0);
    EXPECT_EQ(Record(handle)->RecvRestSize, 0);
    PeerSendAll(peer, bytes.data() + 1, 2);
    ProcessNetWorkMessages(0);
    EXPECT_EQ(Record(handle)->RecvRestSize, 0);
    EXPECT_EQ(GetNetWorkDataLength(handle), 0);
    PeerSendAll(peer, bytes.data() + 3, static_cast<int>(bytes.size()) - 3);
    ASSERT_TRUE(WaitForData(5));
    EXPECT_EQ(Take(5), "hello");
}

// A peer that sends one byte at a time still delivers every message whole
// and in order.
TEST_F(NetworkDataTest, ByteAtATimeStreamsArriveInOrder) {
    std::string stream, expected;
    for (int i = 0; i < 6; ++i) {
        std::string payload = Pattern(i * 7, i);
        stream += Message(payload);
        expected += payload;
    }
    for (char byte : stream) {
        PeerSendAll(peer, &byte, 1);
        ProcessNetWorkMessages(0);
    }
    ASSERT_TRUE(WaitForData(static_cast<int>(expected.size())));
    EXPECT_EQ(Take(static_cast<int>(expected.size())), expected);
}

TEST_F(NetworkDataTest, MessagesThatArriveTogetherAreTakenByOnePass) {
    std::string both = Message("first") + Message("second!");
    PeerSendAll(peer, both.data(), static_cast<int>(both.size()));
    ASSERT_EQ(RecvSocket(handle), 0);
    EXPECT_EQ(Record(handle)->RecvCompleteSize, 12);
    EXPECT_EQ(GetNetWorkDataLength(handle), 12);
    EXPECT_EQ(Take(12), "firstsecond!");
}

// A pass ends after a zero-length message; the read notice that arrived
// meanwhile was refused by the busy pass and is answered right after it, so
// the message behind is not left waiting for some later data operation.
TEST_F(NetworkDataTest, AZeroLengthMessageEndsThePassAndTheNextIsStillServed) {
    std::string both = Message("") + Message("later");
    PeerSendAll(peer, both.data(), static_cast<int>(both.size()));
    ASSERT_EQ(RecvSocket(handle), 0);
    EXPECT_EQ(Record(handle)->RecvCompleteSize, 5);
    EXPECT_EQ(Record(handle)->RecvRing.StoredBytes, 5);
}

// One read takes whatever has arrived: whole messages, and a prefix cut off
// by the read's end is kept until its other bytes come.
TEST_F(NetworkDataTest, AReadTakesSeveralMessagesAndKeepsACutPrefix) {
    const std::string third = Message("fghij");
    const std::string bytes = Message("ab") + Message("cde") + third.substr(0, 2);
    PeerSendAll(peer, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(RecvSocket(handle), 0);
    EXPECT_EQ(Record(handle)->RecvCompleteSize, 5);
    EXPECT_EQ(Record(handle)->RecvPrefixHeld, 2);
    EXPECT_EQ(Record(handle)->RecvRestSize, 0);
    PeerSendAll(peer, third.data() + 2, static_cast<int>(third.size()) - 2);
    ASSERT_TRUE(WaitForData(10));
    EXPECT_EQ(Take(10), "abcdefghij");
}

// A refused prefix read together with a whole message before it: the
// message stays complete, the handle fails on the prefix.
TEST_F(NetworkDataTest, ARefusedPrefixBehindAMessageFailsOnlyAfterIt) {
    std::string bytes = Message("ok");
    const std::int32_t bad = -1;
    bytes.append(reinterpret_cast<const char*>(&bad), 4);
    PeerSendAll(peer, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(RecvSocket(handle), -1);
    EXPECT_EQ(Record(handle)->RecvCompleteSize, 2);
    EXPECT_EQ(Record(handle)->ErrorFlag, 1);
    const auto lines = NewLogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "受信データを保存するリングバッファのリサイズに失敗しました(データサイズ -1 byte)");
}

TEST_F(NetworkDataTest, AWrappedPayloadArrivesInOrder) {
    std::string first = Pattern(1500, 1), second = Pattern(1500, 2);
    std::string bytes = Message(first);
    PeerSendAll(peer, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(WaitForData(1500));
    EXPECT_EQ(Take(1500), first);
    EXPECT_EQ(Record(handle)->RecvRing.StorageSize, 2500);
    bytes = Message(second);  // 1,000 bytes at the ring's end, 500 at its start
    PeerSendAll(peer, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(WaitForData(1500));
    EXPECT_EQ(Record(handle)->RecvRing.StorageSize, 2500);
    EXPECT_EQ(Take(1500), second);
}

// A long payload is read together with whatever part of the next length
// prefix has come behind it; a part is kept, a whole prefix starts the next
// message, and every byte still lands in order.
TEST_F(NetworkDataTest, TheNextPrefixComesWithALongPayload) {
    const std::string first = Pattern(20000, 3), second = Pattern(5000, 4);
    for (int prefixBytes = 0; prefixBytes <= 4; ++prefixBytes) {
        SCOPED_TRACE(prefixBytes);
        const std::string next = Message(second);
        std::string bytes = Message(first) + next.substr(0, static_cast<std::size_t>(prefixBytes));
        PeerSendAll(peer, bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 20000; }));
        EXPECT_EQ(Record(handle)->RecvPrefixHeld, prefixBytes < 4 ? prefixBytes : 0);
        EXPECT_EQ(Record(handle)->RecvRestSize, prefixBytes < 4 ? 0 : 5000);
        EXPECT_EQ(Record(handle)->RecvRing.StoredBytes, 20000);
        EXPECT_EQ(Take(20000), first);
        PeerSendAll(peer, next.data() + prefixBytes, static_cast<int>(next.size()) - prefixBytes);
        ASSERT_TRUE(WaitForData(5000));
        EXPECT_EQ(Take(5000), second);
    }
    EXPECT_TRUE(NewLogLines().empty());
}

// The payload's rest wraps around the ring's end and the next prefix comes
// in the same read, behind it at the ring's start.
TEST_F(NetworkDataTest, AWrappedPayloadAndTheNextPrefixComeInOneRead) {
    const std::string a = Pattern(12000, 5), b = Pattern(12000, 6), c = Pattern(3000, 7);
    std::string bytes = Message(a);
    PeerSendAll(peer, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(WaitForData(12000));
    EXPECT_EQ(Take(12000), a);
    ASSERT_EQ(Record(handle)->RecvRing.StorageSize, 13000);
    bytes = Message(b) + Message(c);
    PeerSendAll(peer, bytes.data(), 104);  // b's prefix and 100 bytes
    ASSERT_TRUE(PumpUntil([&] { return Record(handle)->RecvRing.StoredBytes == 100; }));
    EXPECT_EQ(Record(handle)->RecvRing.WritePosition, 12100);
    // 900 bytes to the ring's end, 11,000 from its start, then c's prefix.
    PeerSendAll(peer, bytes.data() + 104, 12000 - 100 + 4);
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 12000; }));
    EXPECT_EQ(Record(handle)->RecvRestSize, 3000);
    EXPECT_EQ(Take(12000), b);
    PeerSendAll(peer, bytes.data() + 12008, 3000);
    ASSERT_TRUE(WaitForData(3000));
    EXPECT_EQ(Take(3000), c);
}

TEST_F(NetworkDataTest, ReadsAheadOfACompleteMessageTurnTheCountNegative) {
    std::string bytes = Message(Pattern(100));
    PeerSendAll(peer, bytes.data(), 54);  // the prefix and half the payload
    ASSERT_TRUE(PumpUntil([&] { return Record(handle)->RecvRing.StoredBytes == 50; }));
    char buffer[128];
    EXPECT_EQ(NetWorkRecv(handle, buffer, 51), -1);  // more than is held
    EXPECT_EQ(NetWorkRecv(handle, buffer, 30), 0);
    EXPECT_EQ(GetNetWorkDataLength(handle), -30);
    PeerSendAll(peer, bytes.data() + 54, 50);
    ASSERT_TRUE(WaitForData(70));
    EXPECT_EQ(NetWorkRecvToPeek(handle, buffer, 70), 0);
    EXPECT_EQ(GetNetWorkDataLength(handle), 70);  // a peek takes nothing
    EXPECT_EQ(Take(70), Pattern(100).substr(30));
    EXPECT_EQ(GetNetWorkDataLength(handle), 0);
    EXPECT_EQ(NetWorkRecv(handle, buffer, -1), -1);
    EXPECT_TRUE(NewLogLines().empty());
}

// A long stream taken as it arrives, in pieces, through a ring a burst has
// grown: the ring is used from its start again whenever little is held far
// into it, and every byte still comes in order.
TEST_F(NetworkDataTest, AStreamTakenAsItArrivesStaysInOrder) {
    struct Case {
        int size, count;
    };
    for (const Case& c : {Case{4096, 48}, Case{100, 1500}, Case{20000, 12}, Case{70000, 3}}) {
        SCOPED_TRACE(c.size);
        // A burst first grows the ring well past the part kept in use.
        const std::string burst = Message(Pattern(200000, c.size));
        PeerSendAll(peer, burst.data(), static_cast<int>(burst.size()));
        ASSERT_TRUE(WaitForData(200000));
        ASSERT_EQ(Take(200000), Pattern(200000, c.size));
        int taken = 0;
        auto takeWhatIsComplete = [&] {
            while (GetNetWorkDataLength(handle) >= c.size) {
                ASSERT_EQ(Take(c.size), Pattern(c.size, taken));
                ++taken;
            }
        };
        // Pieces that do not follow the messages, so that part of one is
        // often held when the ring goes back to its start.
        std::string stream;
        for (int i = 0; i < c.count; ++i) stream += Message(Pattern(c.size, i));
        for (std::size_t at = 0; at < stream.size(); at += 3001) {
            const std::size_t piece = std::min<std::size_t>(3001, stream.size() - at);
            PeerSendAll(peer, stream.data() + at, static_cast<int>(piece));
            takeWhatIsComplete();
        }
        ASSERT_TRUE(PumpUntil([&] {
            takeWhatIsComplete();
            return taken == c.count;
        }));
        EXPECT_EQ(Record(handle)->RecvRing.StoredBytes, 0);
    }
}

// While the program keeps taking, a pass reads no further once enough
// complete bytes wait; a program that looks again without taking is waiting
// for more, and gets everything that has come.
TEST_F(NetworkDataTest, ReadingPausesAheadOfATakingProgramButNotForAWaitingOne) {
    constexpr int kSize = 4096;
    auto send = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            const std::string bytes = Message(Pattern(kSize, i));
            PeerSendAll(peer, bytes.data(), static_cast<int>(bytes.size()));
        }
    };
    send(0, 10);
    ASSERT_TRUE(WaitForData(10 * kSize));
    EXPECT_EQ(Take(kSize), Pattern(kSize, 0));
    send(10, 10);
    EXPECT_EQ(GetNetWorkDataLength(handle), 9 * kSize);  // nine wait: enough ahead
    ASSERT_TRUE(WaitForData(19 * kSize));
    for (int i = 1; i < 20; ++i) ASSERT_EQ(Take(kSize), Pattern(kSize, i));
}

TEST_F(NetworkDataTest, SendsAreFramedAndRefusedWhenNotConnected) {
    EXPECT_EQ(NetWorkSend(handle, "ping", 4), 0);
    EXPECT_EQ(PeerMessage(), "ping");
    Record(handle)->ConnectFlag = 0;
    EXPECT_EQ(NetWorkSend(handle, "x", 1), -1);
    EXPECT_EQ(NetWorkSend(handle, "x", -1), -1);
    EXPECT_TRUE(NewLogLines().empty());
}

// A peer that stops reading: sends back up, queued bytes go out as later
// messages, and everything arrives once the peer reads again.
TEST_F(NetworkDataTest, BackedUpSendsQueueIntoTheNextMessage) {
    const std::string big = Pattern(8 << 20, 3);
    EXPECT_EQ(NetWorkSend(handle, big.data(), static_cast<int>(big.size())), 0);
    ASSERT_GT(Record(handle)->SendRestSize, 0) << "the socket took the whole message at once";
    EXPECT_EQ(NetWorkSend(handle, "tail", 4), 0);  // queued, not yet sent: still 0
    EXPECT_TRUE(PeerMessage() == big);
    EXPECT_EQ(PeerMessage(), "tail");
    EXPECT_EQ(Record(handle)->SendRing.StoredBytes, 0);
}

// An empty message queues nothing, so nothing goes out for it, whether or
// not anything is queued before it.
TEST_F(NetworkDataTest, AnEmptySendSendsNothing) {
    EXPECT_EQ(NetWorkSend(handle, "", 0), 0);
    EXPECT_EQ(NetWorkSend(handle, "x", 1), 0);
    EXPECT_EQ(PeerMessage(), "x");
    EXPECT_EQ(Record(handle)->SendRing.StoredBytes, 0);
}

// A message sent behind an empty queue goes out from the caller's bytes;
// what the socket does not take is queued and follows, before anything sent
// after it.
TEST_F(NetworkDataTest, AMessageTheSocketTakesInPartIsFinishedFromTheQueue) {
    const std::string big = Pattern(8 << 20, 4);
    ASSERT_EQ(NetWorkSend(handle, big.data(), static_cast<int>(big.size())), 0);
    ASSERT_TRUE(PeerMessage() == big);  // the ring has grown to hold such a message
    ASSERT_TRUE(
        PumpUntil([&] { return SendSocket(handle) == 0 && Record(handle)->SendRing.StoredBytes == 0; }));
    const std::string again = Pattern(8 << 20, 6);
    EXPECT_EQ(NetWorkSend(handle, again.data(), static_cast<int>(again.size())), 0);
    ASSERT_GT(Record(handle)->SendRestSize, 0) << "the socket took the whole message at once";
    EXPECT_LT(Record(handle)->SendRing.StoredBytes, static_cast<int>(again.size()));
    EXPECT_EQ(NetWorkSend(handle, "tail", 4), 0);
    EXPECT_TRUE(PeerMessage() == again);
    EXPECT_EQ(PeerMessage(), "tail");
}

TEST_F(NetworkDataTest, ARestOfThePrefixGoesOutFirst) {
    NetWorkHandleData* data = Record(handle);
    ASSERT_EQ(WriteRingBuffer(&data->SendRing, "abcdef", 6), 0);
    data->SendRestSize = 6;
    data->SendHeaderRestSize = 2;  // the socket took only two bytes of the prefix
    std::int32_t prefix = 6;
    EXPECT_EQ(SendSocket(handle), 0);
    char received[8] = {};
    ASSERT_TRUE(PeerReceive(peer, received, 8));
    EXPECT_EQ(std::memcmp(received, reinterpret_cast<const char*>(&prefix) + 2, 2), 0);
    EXPECT_EQ(std::string(received + 2, 6), "abcdef");
}

struct RefusedPrefix {
    std::int32_t length;
    int cap;
    std::vector<std::string> log;
};

// A negative length, or one above the cap, never sizes memory: the handle
// fails and the pump closes it.
TEST_F(NetworkDataTest, RefusedPrefixesFailTheHandle) {
    const RefusedPrefix cases[] = {
        {-5,
         NETWORK_DEFAULT_MAX_MESSAGE_SIZE,
         {"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ -5 byte)"}},
        {101, 100, {"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ 101 byte)"}},
        {0x7FFFFF00,
         0x7FFFFFFF,
         {"リングバッファの再確保に失敗しました(確保しようとしたサイズ 2147484392 byte)",
          "受信データを保存するリングバッファのリサイズに失敗しました(データサイズ 2147483392 byte)"}},
    };
    for (const RefusedPrefix& c : cases) {
        SOCKET other;
        const int victim = AcceptPeer(&other);
        SetNetWorkMaxMessageSize(c.cap);
        NewLogLines();
        PeerSendAll(other, &c.length, 4);
        ASSERT_TRUE(PumpUntil([&] { return Record(victim)->ErrorFlag == 1; })) << c.length;
        EXPECT_EQ(NewLogLines(), c.log);
        EXPECT_EQ(Record(victim)->RecvRing.Storage, nullptr);
        ProcessNetWorkMessages(1);
        EXPECT_EQ(Record(victim), nullptr);
    }
    // A length at the cap is taken.
    SetNetWorkMaxMessageSize(100);
    std::string bytes = Message(Pattern(100));
    PeerSendAll(peer, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_TRUE(WaitForData(100));
}

TEST_F(NetworkDataTest, AFailedQueueKeepsWhatWasQueued) {
    std::string big = Pattern(8 << 20, 5);
    NetWorkSend(handle, big.data(), static_cast<int>(big.size()));
    NewLogLines();
    char small[4] = {};
    EXPECT_EQ(NetWorkSend(handle, small, 0x7FFFFF00), -1);
    auto lines = NewLogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "送信データ 2147483392 byte の追加に失敗しました in NewWorkSend");
    EXPECT_TRUE(PeerMessage() == big);  // the stream goes on unharmed
    EXPECT_EQ(NetWorkSend(handle, "ok", 2), 0);
    EXPECT_EQ(PeerMessage(), "ok");
}

class RawDataTest : public NetworkDataTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        NetWorkSystem.RawModeSetting = 1;
        handle = AcceptPeer(&peer);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(Record(handle)->FramedFlag, 0);
        NewLogLines();
    }
};

TEST_F(RawDataTest, DataLengthFollowsTheStream) {
    EXPECT_EQ(GetNetWorkDataLength(handle), -1);
    PeerSendAll(peer, "z", 1);
    EXPECT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 1; }));
    char byte;
    EXPECT_EQ(NetWorkRecv(handle, &byte, 1), 1);
    ClosePeer(peer);
    EXPECT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 0; }));
}

TEST_F(RawDataTest, SendAndReceivePassStraightThrough) {
    EXPECT_EQ(NetWorkSend(handle, "raw!", 4), 4);
    char buffer[8] = {};
    ASSERT_TRUE(PeerReceive(peer, buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "raw!");
    EXPECT_EQ(NetWorkRecv(handle, buffer, 8), -1);  // nothing yet
    PeerSendAll(peer, "back", 4);
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 1; }));
    EXPECT_EQ(NetWorkRecvToPeek(handle, buffer, 8), 4);
    EXPECT_EQ(NetWorkRecv(handle, buffer, 8), 4);
}

struct LineCase {
    std::string sent;
    int result;        // of NetWorkRecvLine
    int taken;         // result of TakeNetWorkLine: 0, -1 or -2
    std::string line;  // what the destination holds
    int left;          // bytes left on the connection
};

TEST_F(RawDataTest, LinesAreTakenOnlyWhenComplete) {
    const LineCase cases[] = {
        {"fifteen chars!!\r\nnext", 0, 0, "fifteen chars!!\r", 4},
        {"no end yet", -1, -1, "", 10},
        {std::string(255, 'x') + "\n", -1, -2, "", 256},
        {std::string("ze\0ro\n", 6), -1, -2, "", 6},
        {"\x81\n", -1, -1, "", 2},  // the LF is the second byte of a double-byte character
        {"\n", 0, 0, "", 0},
    };
    auto deliver = [&](const std::string& bytes) {
        SOCKET other;
        const int h = AcceptPeer(&other);
        PeerSendAll(other, bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(h) == 1; }));
        return h;
    };
    for (const LineCase& c : cases) {
        for (bool inner : {true, false}) {
            const int h = deliver(c.sent);
            char line[NETWORK_LINE_BYTES] = {};
            const int result = inner ? TakeNetWorkLine(h, line) : NetWorkRecvLine(h, line);
            EXPECT_EQ(result, inner ? c.taken : c.result) << c.sent;
            if (result == 0) {
                EXPECT_EQ(std::string(line), c.line);
            }
            std::string rest(1024, '\0');
            const int left = NetWorkRecv(h, rest.data(), 1024);
            EXPECT_EQ(left < 0 ? 0 : left, c.left) << c.sent;
            CloseNetWorkHandle(h);
        }
    }
    // A framed handle never yields a line.
    NetWorkSystem.RawModeSetting = 0;
    SOCKET other;
    const int framed = AcceptPeer(&other);
    std::string bytes = Message("line\n");
    PeerSendAll(other, bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(framed) == 5; }));
    char line[NETWORK_LINE_BYTES];
    EXPECT_EQ(NetWorkRecvLine(framed, line), -1);
}

}  // namespace
