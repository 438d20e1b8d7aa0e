// HTTP transfers against a scripted loopback server (exact requests, and the
// responses a real server would rarely send) and against Python's
// http.server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "http_server_process.h"
#include "network_fixture.h"

namespace {

using network_setup::PumpUntil;

// Any value other than the GET and POST constants is named HEAD; the name only labels failure
// messages.
const char* MethodName(int method) {
    return method == HTTP_METHOD_GET ? "GET" : method == HTTP_METHOD_POST ? "POST" : "HEAD";
}

// Each test gets its own listening loopback socket as the scripted server, plus a body file path,
// and transfers are driven by stepping them directly.
class HttpTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        // PeerListen fills serverPort, which every scripted transfer is pointed at.
        listener = TrackPeer(network_setup::PeerListen(&serverPort));
        ASSERT_NE(listener, INVALID_SOCKET);
        // The process id in the name keeps test processes running side by side from writing the
        // same body file.
        bodyPath = std::filesystem::absolute("body-" + std::to_string(getpid()) + ".bin");
    }
    void TearDown() override {
        // Handles are deleted before the buffer is freed: deleting an unfinished memory transfer
        // frees its buffer and clears the pointer (see DeletingIsTruthful), so the free that
        // follows only releases a buffer that a finished transfer handed over.
        DeleteAllHttpHandles();
        TrackedFree(buffer);
        std::filesystem::remove(bodyPath);
        NetworkTest::TearDown();
    }

    // A transfer to the scripted server; its connection is accepted as
    // `server`. A file destination unless `memory`.
    int Start(int method, bool memory, const std::string& path = "/data.bin", const std::string& post = "") {
        // Memory transfers pass no file handle, only the address of buffer.
        HANDLE file = nullptr;
        if (!memory) {
            file = CreateFileA(bodyPath.string().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function
            // returning int.
            EXPECT_NE(file, INVALID_HANDLE_VALUE);
        }
        const int slot = network_setup::CreateHttpTransfer(
            method, serverPort, path.c_str(), file, memory ? &buffer : nullptr,
            post.empty() ? nullptr : post.data(), static_cast<int>(post.size()));
        // When creation fails, no accept is attempted and server keeps its previous value.
        if (slot < 0) return -1;
        // accept is called only after the transfer is created, so the transfer has already begun
        // connecting to serverPort by then.
        server = TrackPeer(accept(listener, nullptr, nullptr));
        return slot;
    }
    // Slots holds the per-transfer data; the pointer is used after a transfer ends to read Result,
    // ErrorType, sizes and handles.
    HttpHandleData* Transfer(int slot) { return HttpHandleTable.Slots[slot]; }
    // Steps the transfer (as the pump does) until the server has `length`
    // bytes of request.
    std::string Request(int slot, int length) {
        // The string is sized to exactly the expected request so PeerReceive fills it and nothing
        // more is read.
        std::string request(static_cast<std::size_t>(length), '\0');
        // Nothing writes the request unless the transfer is stepped, so the lambda steps it while
        // PeerReceive waits for bytes.
        EXPECT_TRUE(
            network_setup::PeerReceive(server, request.data(), length, [&] { StepHttpHandle(slot); }));
        return request;
    }
    void Respond(const std::string& bytes, bool close) {
        network_setup::PeerSendAll(server, bytes.data(), static_cast<int>(bytes.size()));
        if (!close) return;
        network_setup::DrainPeer(server);  // a close with unread bytes would be a reset
        ClosePeer(server);
    }
    // Steps until the transfer has finished; false when it does not.
    bool Finish(int slot) {
        // Each pass mirrors the pump: one round of network messages, then one step of every
        // transfer, for at most 3000 passes.
        return PumpUntil([&] { return Transfer(slot)->Result != HTTP_RESULT_RUNNING; },
                         [&] {
                             ProcessNetWorkMessages(1);
                             StepAllHttpHandles();
                         },
                         3000);
    }
    std::string FileBody() {
        // The file is read whole in binary mode, so a body containing CR or zero bytes compares
        // exactly.
        std::ifstream in(bodyPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string MemoryBody(int slot) {
        return buffer ? std::string(static_cast<char*>(buffer),
                                    static_cast<std::size_t>(Transfer(slot)->ReceivedSize))
                      : std::string("<none>");
    }

    // Both sockets start invalid; server is replaced by each Start.
    SOCKET listener = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;
    int serverPort = 0;
    // Receives the memory body. After a successful memory transfer it is owned by the test and
    // must be passed to TrackedFree.
    void* buffer = nullptr;
    std::filesystem::path bodyPath;
};

// Requests go out byte for byte: CR LF and the Host line with its port for
// GET, bare LF for POST (with its body right behind), HEAD without a Host.
TEST_F(HttpTest, RequestsAreWrittenExactly) {
    // GET and POST carry a Host line with the listening port, so the expected text is built per
    // run.
    const std::string port = std::to_string(serverPort);
    struct Case {
        int method;
        std::string post;
        std::string expected;
    } cases[] = {
        {HTTP_METHOD_GET, "",
         "GET /a/b.txt HTTP/1.0\r\nHost: 127.0.0.1:" + port + "\r\nConnection: close\r\n\r\n"},
        {HTTP_METHOD_POST, "k=v&x",
         "POST /a/b.txt HTTP/1.0\nHost: 127.0.0.1:" + port + "\nContent-Length: 5\n\nk=v&x"},
        {HTTP_METHOD_HEAD, "", "HEAD /a/b.txt HTTP/1.0\n\n"},
    };
    // Each case uses a fresh transfer and connection and deletes it once the request has been
    // compared.
    for (const Case& c : cases) {
        const int slot = Start(c.method, false, "/a/b.txt", c.post);
        ASSERT_GE(slot, 0);
        // Exactly the expected number of bytes is read, so a shorter request would leave
        // PeerReceive waiting and fail it.
        EXPECT_EQ(Request(slot, static_cast<int>(c.expected.size())), c.expected) << MethodName(c.method);
        // Once the whole request has been sent, the transfer is expected to have moved on to Step
        // 1.
        EXPECT_EQ(Transfer(slot)->Step, 1);
        DeleteHttpHandle(slot);
    }
}

// close says whether the server drains and closes after sending. result, errorType and
// contentLength are the expected end values, with -1 meaning none. body is the expected memory or
// file content, and log holds the exact lines logged from the response onward.
struct ResponseCase {
    const char* name;
    int method;
    bool memory;
    std::string response;
    bool close;
    int result;
    int errorType;
    int contentLength;
    std::string body;
    std::vector<std::string> log;
};

// One scripted response each, stepped to its end.
TEST_F(HttpTest, ResponsesEndAsTheyShould) {
    const std::string ten = "0123456789";
    // Expected log lines are spelled out in full so that any change to their wording fails the
    // test.
    const std::string failed404 = "接続に失敗しました (戻り値:404)";
    const std::string notFound = "HTTP/1.0 404 Not Found\r\n\r\n";
    const std::string badLength = "HTTPの応答の Content-Length が不正です in StepHttpGet";
    const std::string badLine = "HTTPの応答の行が長すぎるか、行の中に 0 のバイトがあります in StepHttpGet";
    // Builds the lost-connection line for a given received count: lost(5) is for "short body",
    // where 5 of 10 announced bytes arrived.
    auto lost = [](int received) {
        return "HTTPの転送が終わる前に接続が切れました(受信したサイズ " + std::to_string(received) +
               " byte) in StepHttpHandle";
    };
    // Cases with close false rely on the length or a line limit to end the transfer. The rest need
    // the close, as with no length or a cut-off body.
    const ResponseCase cases[] = {
        {"200 with a length, memory",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\nServer: x\r\nContent-Length: 10\r\n\r\n" + ten,
         false,
         0,
         -1,
         10,
         ten,
         {}},
        {"200 with a length, file",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 OK\nContent-Length: 10\n\n" + ten,
         false,
         0,
         -1,
         10,
         ten,
         {}},
        {"404 GET",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 404 Not Found\r\n\r\n",
         true,
         2,
         1,
         -1,
         "<none>",
         {failed404}},
        {"404 POST", HTTP_METHOD_POST, false, notFound, true, 2, 1, -1, "", {failed404}},
        {"404 HEAD", HTTP_METHOD_HEAD, false, notFound, true, 2, 1, -1, "", {failed404}},
        {"301",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 301 Moved\r\nLocation: /x\r\n\r\n",
         true,
         2,
         0,
         -1,
         "",
         {"接続に失敗しました (戻り値:301)"}},
        {"no blank in the status",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0\r\n\r\n",
         true,
         2,
         0,
         -1,
         "",
         {"接続に失敗しました (戻り値:-1)"}},
        {"length name in another case",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 OK\r\ncontent-length: 10\r\n\r\n" + ten,
         true,
         0,
         -1,
         -1,
         ten,
         {}},
        {"length without a blank",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 OK\r\nContent-Length:10\r\n\r\n" + ten,
         true,
         0,
         -1,
         -1,
         ten,
         {}},
        {"other headers change nothing",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + ten,
         true,
         0,
         -1,
         -1,
         ten,
         {}},
        {"short body",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n01234",
         true,
         2,
         3,
         10,
         "<none>",
         {lost(5)}},
        {"more than announced, file",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n" + ten,
         false,
         0,
         -1,
         4,
         ten,
         {}},
        {"a length past the peer cap, memory",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\nContent-Length: 2000000000\r\n\r\n" + ten,
         true,
         2,
         2,
         2000000000,
         "<none>",
         {"HTTPの受信データを保存するメモリの確保に失敗しました(データサイズ 2000000000 byte) in "
          "StepHttpGet"}},
        {"more than announced, memory",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n" + ten,
         false,
         0,
         -1,
         4,
         "0123",
         {}},
        {"HEAD with a length",
         HTTP_METHOD_HEAD,
         false,
         "HTTP/1.0 200 OK\nServer: y\nContent-Length: 1234\n\n",
         false,
         0,
         -1,
         1234,
         "",
         {}},
        {"HEAD without a length",
         HTTP_METHOD_HEAD,
         false,
         "HTTP/1.0 200 OK\r\nServer: y\r\n\r\n",
         true,
         2,
         3,
         -1,
         "",
         {lost(0)}},
        {"POST echo",
         HTTP_METHOD_POST,
         true,
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc",
         true,
         0,
         -1,
         3,
         "abc",
         {}},
        {"empty body",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n",
         true,
         0,
         -1,
         0,
         "",
         {}},
        // Responses the transfer refuses instead of misusing.
        {"negative length",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n",
         true,
         2,
         4,
         -1,
         "<none>",
         {badLength}},
        {"length beyond an int",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n",
         true,
         2,
         4,
         -1,
         "<none>",
         {badLength}},
        {"two lengths that differ",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
         true,
         2,
         4,
         3,
         "<none>",
         {badLength}},
        {"the same length twice",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
         true,
         0,
         -1,
         3,
         "abc",
         {}},
        {"memory body without a length",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\n\r\nabc",
         true,
         2,
         4,
         -1,
         "<none>",
         {"HTTPの応答に Content-Length がないため、メモリに受信できません in StepHttpGet"}},
        {"status line too long",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 " + std::string(300, 'x') + "\r\n\r\n",
         false,
         2,
         4,
         -1,
         "",
         {badLine}},
        {"header too long",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 OK\r\nX-Long: " + std::string(300, 'y') + "\r\n\r\n",
         false,
         2,
         4,
         -1,
         "",
         {badLine}},
        {"a line cut off by the close",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 OK\r\nServer: half",
         true,
         2,
         3,
         -1,
         "",
         {"HTTPの応答の行の途中で接続が切れました in StepHttpGet"}},
        {"zero byte in a line",
         HTTP_METHOD_GET,
         false,
         std::string("HTTP/1.0 200 OK\r\nX: a\0b\r\n\r\n", 26),
         false,
         2,
         4,
         -1,
         "",
         {badLine}},
    };
    // SCOPED_TRACE puts the case name on every failure inside the loop.
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int slot = Start(c.method, c.memory);
        ASSERT_GE(slot, 0);
        // This first step writes the request. It is taken before responding, so the response is
        // never read ahead of the request.
        StepHttpHandle(slot);  // sends the request
        // Lines logged so far are discarded, so the comparison below sees only what the response
        // caused.
        NewLogLines();
        Respond(c.response, c.close);
        ASSERT_TRUE(Finish(slot));
        HttpHandleData* d = Transfer(slot);
        EXPECT_EQ(d->Result, c.result);
        EXPECT_EQ(d->ErrorType, c.errorType);
        EXPECT_EQ(d->ContentLength, c.contentLength);
        // Whatever the outcome, the socket and file handle are expected to be released once the
        // transfer ends.
        EXPECT_EQ(d->NetWorkHandle, -1);
        EXPECT_EQ(d->FileHandle, nullptr);
        if (c.memory) {
            EXPECT_EQ(MemoryBody(slot), c.body);
        }
        if (!c.memory && c.method != HTTP_METHOD_HEAD) {
            EXPECT_EQ(FileBody(), c.body);
        }
        EXPECT_EQ(NewLogLines(), c.log);
        // A finished transfer stays as it is.
        EXPECT_EQ(StepHttpHandle(slot), 0);
        EXPECT_EQ(ReleaseHttpHandleData(slot, 2, 2), 0);
        EXPECT_EQ(d->Result, c.result);
        EXPECT_EQ(d->ErrorType, c.errorType);
        ASSERT_EQ(DeleteHttpHandle(slot), 0);
        // Only a successful memory transfer hands its buffer to the caller. In every other case
        // the transfer is expected to have freed it and cleared the pointer.
        if (c.result == 0 && c.memory) {
            TrackedFree(buffer);  // the body belongs to the caller now
        } else {
            EXPECT_EQ(buffer, nullptr);
        }
        // Reset so the next case starts without a buffer.
        buffer = nullptr;
        // Cases that did not close the server leave the accepted socket open; it is closed here
        // before the next Start accepts a new one.
        if (server != INVALID_SOCKET && !c.close) ClosePeer(server);
    }
}

// Without a length the close ends a GET body: as success when a body read
// sees it, as a lost connection when the test before a pass sees it first.
TEST_F(HttpTest, ACloseEndsABodyWithoutALength) {
    const int slot = Start(HTTP_METHOD_GET, false);
    StepHttpHandle(slot);
    // No Content-Length, and the connection stays open, so only the close can end this body.
    Respond("HTTP/1.0 200 OK\r\n\r\nall of it", false);
    // Waits until all 9 bytes of "all of it" have been received while the transfer is still
    // running.
    ASSERT_TRUE(PumpUntil([&] { return Transfer(slot)->ReceivedSize == 9; },
                          [&] {
                              ProcessNetWorkMessages(1);
                              StepAllHttpHandles();
                          }));
    EXPECT_EQ(Transfer(slot)->Result, HTTP_RESULT_RUNNING);
    NewLogLines();
    // The close comes while the transfer waits, so the check made before a body read sees it
    // first; the expected outcome is result 2 with error type 3, not success.
    ClosePeer(server);
    ASSERT_TRUE(Finish(slot));
    EXPECT_EQ(Transfer(slot)->Result, 2);
    EXPECT_EQ(Transfer(slot)->ErrorType, 3);
    EXPECT_EQ(FileBody(), "all of it");  // the whole body reached the file all the same
    EXPECT_EQ(NewLogLines(),
              (std::vector<std::string>{
                  "HTTPの転送が終わる前に接続が切れました(受信したサイズ 9 byte) in StepHttpHandle"}));
}

// A POST body without a length is read one chunk per pass.
TEST_F(HttpTest, PostWithoutALengthTakesOneChunkPerPass) {
    // A POST into a file whose response will carry no Content-Length.
    const int slot = Start(HTTP_METHOD_POST, false, "/up", "data");
    StepHttpHandle(slot);
    // The expected request length is the template without a port plus the port's digit count, so
    // port 54321 adds 5.
    Request(slot,
            static_cast<int>(std::strlen("POST /up HTTP/1.0\nHost: 127.0.0.1:\nContent-Length: 4\n\ndata") +
                             std::to_string(serverPort).size()));
    std::string body(10000, 'p');
    Respond("HTTP/1.0 200 OK\r\n\r\n" + body, true);
    // Wait until everything has arrived, without stepping.
    ASSERT_TRUE(PumpUntil([&] {
        char probe[4];
        return NetWorkRecvToPeek(Transfer(slot)->NetWorkHandle, probe, 4) == 4;
    }));
    // A short pause for the rest of the 10000 bytes behind the peeked four.
    Sleep(5);
    std::vector<int> sizes;
    // The loop stops as soon as the transfer ends, so the number of entries counts the passes
    // taken.
    for (int pass = 0; pass < 6 && Transfer(slot)->Result == HTTP_RESULT_RUNNING; ++pass) {
        StepHttpHandle(slot);
        sizes.push_back(Transfer(slot)->ReceivedSize);
    }
    // 4096 bytes per pass: 4096, then 8192, then the last 1808 to reach 10000. A third and final
    // entry means that pass also saw the close and ended the transfer.
    EXPECT_EQ(sizes, (std::vector<int>{4096, 8192, 10000}));
    EXPECT_EQ(Transfer(slot)->Result, 0);
    EXPECT_EQ(FileBody(), body);
}

// Servers that never stop: a body without a length (plain or chunked, which
// the transfer takes as plain bytes), a body longer than announced into
// memory, and header lines without end. No pass takes more than its share,
// and each transfer ends, the failures with their error and one log line.
// A body is started near the end of what ReceivedSize can count, so that
// the count runs out within the test.
struct HostileCase {
    // head and filler are what the feeder thread sends. startCount is written into ReceivedSize
    // before the first step.
    const char* name;
    int method;
    bool memory;
    std::string head;    // sent first
    std::string filler;  // then sent again and again
    int startCount;      // ReceivedSize when the transfer starts
    int result;
    int errorType;
    std::vector<std::string> log;
};

// Each case is fed from a second thread so the server never stops sending. Every pass is measured
// for how far it moved the body and header counts.
TEST_F(HttpTest, HostileServersCannotHoldAPassOrRunForEver) {
    const std::string tooLong = "HTTPの応答の本体が長すぎます(2147483647 byte を超えました) in StepHttpGet";
    const std::string headTooLong = "HTTPの応答ヘッダーが上限の 65536 byte を超えました in ";
    const std::string headerLine = "X-Filler: " + std::string(90, 'h') + "\r\n";
    // 300000 bytes short of INT_MAX, so at 4096 bytes per pass the count runs out after about 74
    // passes.
    const int nearTheEnd = INT_MAX - 300000;
    const HostileCase cases[] = {
        {"a body without a length",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 OK\r\n\r\n",
         std::string(4096, 'b'),
         nearTheEnd,
         2,
         HTTP_ERROR_MALFORMED,
         {tooLong}},
        {"a chunked body",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         "1000\r\n" + std::string(4096, 'c') + "\r\n",
         nearTheEnd,
         2,
         HTTP_ERROR_MALFORMED,
         {tooLong}},
        {"more body than announced, into memory",
         HTTP_METHOD_GET,
         true,
         "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n",
         std::string(4096, 'm'),
         0,
         0,
         HTTP_ERROR_NONE,
         {}},
        {"header lines without end",
         HTTP_METHOD_GET,
         false,
         "HTTP/1.0 200 OK\r\n",
         headerLine,
         0,
         2,
         HTTP_ERROR_MALFORMED,
         {headTooLong + "StepHttpGet"}},
        {"header lines without end, to a HEAD",
         HTTP_METHOD_HEAD,
         false,
         "HTTP/1.0 200 OK\r\n",
         headerLine,
         0,
         2,
         HTTP_ERROR_MALFORMED,
         {headTooLong + "StepHttpHead"}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int slot = Start(c.method, c.memory);
        ASSERT_GE(slot, 0);
        HttpHandleData* d = Transfer(slot);
        // Set before the request is sent, so body counting starts from this value.
        d->ReceivedSize = c.startCount;
        StepHttpHandle(slot);  // sends the request
        NewLogLines();
        std::atomic<bool> stop{false};
        // The feeder sends head once, then repeats filler until stop is set or a send fails.
        std::thread feeder([&] {
            if (!network_setup::PeerSendAll(server, c.head.data(), static_cast<int>(c.head.size()))) return;
            while (!stop &&
                   network_setup::PeerSendAll(server, c.filler.data(), static_cast<int>(c.filler.size()))) {}
        });
        int longestBody = 0, longestHead = 0, passes = 0;
        // At most 10000 passes; a transfer still running after them fails ASSERT_TRUE(ended).
        const bool ended = PumpUntil([&] { return d->Result != HTTP_RESULT_RUNNING; },
                                     [&] {
                                         // Counts taken before the pass, so the maxima below hold
                                         // the most any single pass added.
                                         const int body = d->ReceivedSize, head = d->HeaderBytes;
                                         ProcessNetWorkMessages(1);
                                         StepAllHttpHandles();
                                         longestBody = std::max(longestBody, d->ReceivedSize - body);
                                         longestHead = std::max(longestHead, d->HeaderBytes - head);
                                         ++passes;
                                     },
                                     10000);
        // stop is set before the shutdown, so the feeder leaves its loop once the blocked send
        // returns.
        stop = true;
        shutdown(server, SD_BOTH);  // the feeder's send ends, whatever the transfer did
        feeder.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(d->Result, c.result);
        EXPECT_EQ(d->ErrorType, c.errorType);
        EXPECT_EQ(NewLogLines(), c.log);
        EXPECT_LE(longestBody, NETWORK_MAX_BYTES_PER_PASS);
        EXPECT_LE(longestHead, NETWORK_LINE_BYTES);  // one line per pass
        // The total header bytes stay within the default limit even though the server never ends
        // its headers.
        EXPECT_LE(d->HeaderBytes, DEFAULT_HTTP_HEADER_BYTE_LIMIT);
        if (c.startCount > 0) {
            EXPECT_EQ(d->ReceivedSize, INT_MAX);  // neither wrapped nor stuck short
            // The file holds exactly INT_MAX - startCount bytes, 300000 here.
            EXPECT_EQ(FileBody().size(), static_cast<std::size_t>(INT_MAX - c.startCount));
        }
        if (c.memory) {
            // The memory body stops at the announced 1000000 bytes. The pass count shows it
            // arrived in no more than NETWORK_MAX_BYTES_PER_PASS per pass.
            EXPECT_EQ(d->ReceivedSize, 1000000);
            EXPECT_GE(passes, 1000000 / NETWORK_MAX_BYTES_PER_PASS);
            TrackedFree(buffer);
            buffer = nullptr;
        }
        DeleteHttpHandle(slot);
        ClosePeer(server);
    }
}

// A body that ends exactly where ReceivedSize can count no further is whole.
TEST_F(HttpTest, ABodyEndingAtTheLastCountableByteSucceeds) {
    const int slot = Start(HTTP_METHOD_GET, false);
    // Exactly 10 below INT_MAX, matching the 10-byte body that follows.
    Transfer(slot)->ReceivedSize = INT_MAX - 10;
    StepHttpHandle(slot);
    Respond("HTTP/1.0 200 OK\r\n\r\n0123456789", false);
    // Waits until all 10 bytes are in the file, so ReceivedSize has reached INT_MAX before the
    // close.
    ASSERT_TRUE(PumpUntil([&] { return FileBody().size() == 10; }, [&] { StepHttpHandle(slot); }));
    NewLogLines();
    // An empty response with close drains and then closes the server socket.
    Respond("", true);
    ASSERT_TRUE(
        PumpUntil([&] { return Transfer(slot)->Result != HTTP_RESULT_RUNNING; },
                  [&] { StepHttpGet(slot); }));  // the body step sees the close, not the test before it
    EXPECT_EQ(Transfer(slot)->Result, 0);
    EXPECT_EQ(Transfer(slot)->ReceivedSize, INT_MAX);
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(HttpTest, DeletingIsTruthful) {
    // A running memory transfer that has its buffer: deleting it is no
    // success, so the half-filled body is freed and the pointer cleared.
    int slot = Start(HTTP_METHOD_GET, true);
    StepHttpHandle(slot);
    Respond("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nhalf", false);
    // "half" is 4 of the 100 announced bytes, so the transfer is mid-body when deleted.
    ASSERT_TRUE(PumpUntil([&] { return Transfer(slot)->ReceivedSize == 4; }, [&] { StepHttpHandle(slot); }));
    ASSERT_NE(buffer, nullptr);
    // The table count is taken here to show that only the first delete removes an entry.
    const int count = HttpHandleTable.Count;
    NewLogLines();
    EXPECT_EQ(DeleteHttpHandle(slot), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(NewLogLines(),
              (std::vector<std::string>{"実行中のHTTP転送を削除しました in DeleteHttpHandle"}));
    EXPECT_EQ(HttpHandleTable.Count, count - 1);
    // A second delete of the same slot, an out-of-range slot and a negative slot all return -1 and
    // leave the count unchanged.
    EXPECT_EQ(DeleteHttpHandle(slot), -1);
    EXPECT_EQ(DeleteHttpHandle(100), -1);
    EXPECT_EQ(DeleteHttpHandle(-1), -1);
    EXPECT_EQ(HttpHandleTable.Count, count - 1);
    // A deleted slot can no longer be stepped or released.
    EXPECT_EQ(StepHttpHandle(slot), -1);
    EXPECT_EQ(ReleaseHttpHandleData(slot, 0, -1), -1);
    ClosePeer(server);
}

TEST_F(HttpTest, RequestsThatDoNotFitAreRefused) {
    // A 300-byte path is refused when the transfer is created, so no slot is returned.
    EXPECT_EQ(network_setup::CreateHttpTransfer(HTTP_METHOD_GET, serverPort, std::string(300, 'p').c_str(),
                                                nullptr, &buffer),
              -1);
    const int slot = Start(HTTP_METHOD_POST, true, "/p", "x");
    // The path is overwritten after creation to test the check made when the request is built, not
    // the one at creation.
    std::memset(Transfer(slot)->Path, 'p', HTTP_PATH_BYTES);  // no terminator left in the field
    NewLogLines();
    StepHttpHandle(slot);
    EXPECT_EQ(Transfer(slot)->Result, 2);
    EXPECT_EQ(Transfer(slot)->ErrorType, HTTP_ERROR_MALFORMED);
    EXPECT_EQ(NewLogLines(),
              (std::vector<std::string>{"HTTPのリクエストが長すぎるか、不正な値があります in StepHttpPost"}));
    char probe;
    // Non-blocking, so recv fails at once if the socket is still open instead of waiting.
    network_setup::SetBlocking(server, false);
    EXPECT_EQ(recv(server, &probe, 1, 0), 0);  // closed with nothing sent
}

TEST_F(HttpTest, EmptyTablesAreNotWalked) {
    EXPECT_EQ(HttpHandleTable.Count, 0);
    EXPECT_EQ(StepAllHttpHandles(), 0);
    EXPECT_EQ(DeleteAllHttpHandles(), 0);
    // ParseIntAfterBlank returns the number after the first blank, and -1 when the text has no
    // blank.
    EXPECT_EQ(ParseIntAfterBlank("HTTP/1.0 404 Not Found"), 404);
    EXPECT_EQ(ParseIntAfterBlank("HTTP/1.0"), -1);
    // A byte that is not a digit after the blank still yields 7.
    EXPECT_EQ(ParseIntAfterBlank("x \x81 7"), 7);
}

// ------------------------------------------------------ a real server
class RealServerTest : public HttpTest {
protected:
    // Runs once for the suite: one directory, one 300000-byte file and one server process shared
    // by every test in it.
    static void SetUpTestSuite() {
        directory_ = std::filesystem::absolute("www-" + std::to_string(getpid()));
        std::filesystem::create_directories(directory_);
        content_.resize(300000);
        // Bytes are computed from the index, so the served file and content_ must agree byte for
        // byte.
        for (std::size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>((i * 7919) >> 3);
        std::ofstream(directory_ / "file.bin", std::ios::binary)
            .write(content_.data(), static_cast<std::streamsize>(content_.size()));
        // A port of -1 means Python could not be started; each test then skips in SetUp.
        port_ = server_.Start(directory_.string());
    }
    static void TearDownTestSuite() {
        server_.Stop();
        std::filesystem::remove_all(directory_);
    }
    void SetUp() override {
        HttpTest::SetUp();
        // HttpTest::SetUp has run first, so the listener exists even for skipped tests and
        // TearDown finds its state as usual.
        if (port_ < 0) GTEST_SKIP() << "python3 is not available";
    }
    // Unlike Start, no connection is accepted here, because the Python server answers the
    // transfer.
    int StartReal(int method, bool memory, const char* path, const std::string& post = "") {
        HANDLE file = nullptr;
        if (!memory)
            file = CreateFileA(bodyPath.string().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        return network_setup::CreateHttpTransfer(method, port_, path, file, memory ? &buffer : nullptr,
                                                 post.empty() ? nullptr : post.data(),
                                                 static_cast<int>(post.size()));
    }
    // inline static members share one server and its port across the whole suite.
    static inline HttpServerProcess server_;
    static inline int port_ = -1;
    static inline std::filesystem::path directory_;
    static inline std::string content_;
};

TEST_F(RealServerTest, GetIntoMemoryAndIntoAFile) {
    // The same file is fetched twice, once into memory and once into the body file.
    for (bool memory : {true, false}) {
        const int slot = StartReal(HTTP_METHOD_GET, memory, "/file.bin");
        ASSERT_GE(slot, 0);
        ASSERT_TRUE(Finish(slot));
        EXPECT_EQ(Transfer(slot)->Result, 0);
        EXPECT_EQ(Transfer(slot)->ContentLength, static_cast<int>(content_.size()));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 300000-byte strings.
        EXPECT_TRUE((memory ? MemoryBody(slot) : FileBody()) == content_);
        DeleteHttpHandle(slot);
        // TrackedFree is called after the file pass too, where buffer is still null.
        TrackedFree(buffer);
        buffer = nullptr;
    }
}

TEST_F(RealServerTest, MissingFilesHeadAndPost) {
    // A missing path into memory is expected to end in failure with error type 1 and the 404 log
    // line.
    int slot = StartReal(HTTP_METHOD_GET, true, "/missing.bin");
    NewLogLines();
    ASSERT_TRUE(Finish(slot));
    EXPECT_EQ(Transfer(slot)->Result, 2);
    EXPECT_EQ(Transfer(slot)->ErrorType, 1);
    EXPECT_EQ(NewLogLines(), (std::vector<std::string>{"接続に失敗しました (戻り値:404)"}));
    DeleteHttpHandle(slot);

    // HEAD writes no body but is still expected to report the file size as ContentLength.
    slot = StartReal(HTTP_METHOD_HEAD, false, "/file.bin");
    ASSERT_TRUE(Finish(slot));
    EXPECT_EQ(Transfer(slot)->Result, 0);
    EXPECT_EQ(Transfer(slot)->ContentLength, static_cast<int>(content_.size()));
    DeleteHttpHandle(slot);

    const std::string post(5000, 'q');
    // The test expects the server to return the 5000 posted bytes as the body.
    slot = StartReal(HTTP_METHOD_POST, true, "/echo", post);
    ASSERT_TRUE(Finish(slot));
    EXPECT_EQ(Transfer(slot)->Result, 0);
    EXPECT_TRUE(MemoryBody(slot) == post);
    DeleteHttpHandle(slot);
    TrackedFree(buffer);
    buffer = nullptr;
}

}  // namespace
