// Network throughput over loopback, each against its peer in the same run:
// framed messages (64 bytes and 64 KiB, one way) through NetWorkSend or
// NetWorkRecv and the notifications, against blocking send and recv of the
// same 4-byte prefix and payload; and a 10 MB GET from Python's http.server
// into memory, against curl fetching the same file.
//
// Hostile peers, measured by the longest pump pass they cause (the counter
// longest_pass_ms; a pump pass is ProcessNetWorkMessages(1) and
// StepAllHttpHandles, as the message pump runs them): 1,000 connections
// arriving at once (against a blocking accept loop taking them) and leaving
// at once; an endless HTTP body without a length, plain or chunked, into a
// file (4 MiB of it per iteration, against a blocking recv loop writing the
// same stream to a file); and endless header lines (until the transfer
// refuses the head).
//
// The other end of every stream is a thread with a blocking socket; only the
// measured side changes between a pair of benchmarks. The measured side
// runs on the first processor the program was given, the peer thread and
// the HTTP server on the second (the same one when given only one).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "network/http_server_process.h"
#include "network/network_setup.h"
#include "ratio_report.h"

extern char** environ;

namespace {

using network_setup::PeerSendAll;

// Takes exactly length bytes. On a socket that does not block, the
// processor is left to the sender while nothing has come.
bool ReceiveAll(SOCKET s, void* buffer, int length) {
    char* p = static_cast<char*>(buffer);
    while (length > 0) {
        int n = recv(s, p, length, 0);
        if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            std::this_thread::yield();
            continue;
        }
        if (n <= 0) return false;
        p += n;
        length -= n;
    }
    return true;
}

// The blocking other end: it either takes framed messages as they come, or
// sends a batch of them whenever asked.
class Peer {
public:
    void Start(SOCKET s) {
        socket_ = s;
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        stop_ = true;
        sendBatches_.fetch_add(1);
        sendBatches_.notify_one();
        shutdown(socket_, SD_BOTH);
        thread_.join();
        closesocket(socket_);
    }
    // Payload bytes taken so far, when receiving. Bytes count, not messages:
    // a framed sender puts whatever queued up behind a message into the next.
    std::atomic<long> received{0};
    // Asks for one batch of `count` messages of `size` bytes.
    void RequestBatch(int count, int size) {
        batchCount_ = count;
        batchSize_ = size;
        sendBatches_.fetch_add(1);
        sendBatches_.notify_one();
    }
    void ReceiveMode(bool receiving) { receiving_ = receiving; }

private:
    void Run() {
        bench_ratio::PinThisThread(1, 1);
        std::vector<char> buffer(1 << 20);
        long served = 0;
        while (!stop_) {
            if (receiving_) {
                std::int32_t length;
                if (!ReceiveAll(socket_, &length, 4) || length < 0) return;
                if (!ReceiveAll(socket_, buffer.data(), length)) return;
                received.fetch_add(length);
                continue;
            }
            sendBatches_.wait(served);  // until the next batch is asked for
            ++served;
            if (stop_) return;
            for (int i = 0; i < batchCount_; ++i) {
                std::int32_t length = batchSize_;
                if (!PeerSendAll(socket_, &length, 4) || !PeerSendAll(socket_, buffer.data(), length)) return;
            }
        }
    }
    SOCKET socket_ = INVALID_SOCKET;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> receiving_{true};
    std::atomic<long> sendBatches_{0};
    int batchCount_ = 0;
    int batchSize_ = 0;
};

struct Loopback {
    bool ok = false;
    int listenPort = 0;
    Loopback() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0 || network_setup::StartNetWork() != 0) return;
        listenPort = network_setup::Listen();
        ok = listenPort > 0;
    }
    // An accepted framed handle and the blocking peer socket it talks to.
    int Accept(SOCKET* peer) {
        *peer = network_setup::PeerConnect(listenPort);
        const int before = NetWorkSystem.HandleList.Head.Next->Id;
        network_setup::PumpUntil([&] { return NetWorkSystem.HandleList.Head.Next->Id != before; });
        return network_setup::NewestHandle();
    }
    // A plain connected pair of blocking sockets.
    void Pair(SOCKET* ours, SOCKET* theirs) {
        int port = 0;
        SOCKET listener = network_setup::PeerListen(&port);
        *ours = network_setup::PeerConnect(port);
        *theirs = accept(listener, nullptr, nullptr);
        int one = 1;
        setsockopt(*theirs, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        closesocket(listener);
    }
};

Loopback& Net() {
    static Loopback loopback;
    return loopback;
}

int BatchFor(int size) { return size <= 64 ? 1024 : 64; }

// The measured end of a stream (an accepted framed handle, or a plain
// blocking socket) and the peer thread at the other end.
struct Stream {
    bool engine;
    int handle = -1;
    SOCKET ours = INVALID_SOCKET;
    Peer peer;
    Stream(bool useEngine, bool peerReceives) : engine(useEngine) {
        SOCKET theirs;
        if (engine)
            handle = Net().Accept(&theirs);
        else
            Net().Pair(&ours, &theirs);
        peer.ReceiveMode(peerReceives);
        peer.Start(theirs);
    }
    ~Stream() {
        peer.Stop();
        if (engine)
            CloseNetWorkHandle(handle);
        else
            closesocket(ours);
    }
};

// Runs `batchOnce(stream, size, batch, buffer, sentSoFar)` per iteration.
template <class Batch>
void RunStream(benchmark::State& state, bool engine, bool peerReceives, Batch batchOnce) {
    const int size = static_cast<int>(state.range(0)), batch = BatchFor(size);
    if (!Net().ok) return state.SkipWithError("no loopback network");
    Stream stream(engine, peerReceives);
    std::vector<char> buffer(static_cast<std::size_t>(batch) * static_cast<std::size_t>(size), 'b');
    long sent = 0;
    // One batch before timing: the rings and socket buffers reach their
    // working sizes, so the figures are the steady flow's.
    batchOnce(stream, size, batch, buffer, sent);

    for (auto _ : state) batchOnce(stream, size, batch, buffer, sent);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * batch * size);
}

void EngineSend(benchmark::State& state) {
    RunStream(state, true, true, [](Stream& s, int size, int batch, std::vector<char>& buffer, long& sent) {
        for (int i = 0; i < batch; ++i) NetWorkSend(s.handle, buffer.data(), size);
        sent += static_cast<long>(batch) * size;
        while (s.peer.received.load() < sent) {
            ProcessNetWorkMessages(0);
            std::this_thread::yield();  // as the plain side's wait does
        }
    });
}

void PlainSend(benchmark::State& state) {
    RunStream(state, false, true, [](Stream& s, int size, int batch, std::vector<char>& buffer, long& sent) {
        for (int i = 0; i < batch; ++i) {
            std::int32_t length = size;
            PeerSendAll(s.ours, &length, 4);
            PeerSendAll(s.ours, buffer.data(), size);
        }
        sent += static_cast<long>(batch) * size;
        while (s.peer.received.load() < sent) std::this_thread::yield();
    });
}

// The program takes each message as soon as it is complete.
void EngineReceive(benchmark::State& state) {
    RunStream(state, true, false, [](Stream& s, int size, int batch, std::vector<char>& buffer, long&) {
        s.peer.RequestBatch(batch, size);
        for (int taken = 0; taken < batch;) {
            if (GetNetWorkDataLength(s.handle) >= size && NetWorkRecv(s.handle, buffer.data(), size) == 0)
                ++taken;
            else
                std::this_thread::yield();  // nothing yet: leave the processor to the sender
        }
    });
}

// The program takes everything complete at each look.
void EngineReceiveAll(benchmark::State& state) {
    RunStream(state, true, false, [](Stream& s, int size, int batch, std::vector<char>& buffer, long&) {
        s.peer.RequestBatch(batch, size);
        for (long taken = 0; taken < static_cast<long>(batch) * size;) {
            const int waiting = GetNetWorkDataLength(s.handle);
            if (waiting > 0 && NetWorkRecv(s.handle, buffer.data(), waiting) == 0)
                taken += waiting;
            else
                std::this_thread::yield();
        }
    });
}

// The plain receiver blocks in recv, or (yielding) uses a socket that does
// not block and leaves the processor to the sender while a message is not
// complete, as EngineReceive waits. On one processor the blocked recv is
// woken as each message arrives and reads it while the sender's copy is
// still in the caches; a program that yields lets the sender run ahead
// through the whole batch and then reads it cold. The yielding pair
// compares the two receive paths under the same wait.
void PlainReceiveWaiting(benchmark::State& state, bool yielding) {
    RunStream(state, false, false,
              [yielding](Stream& s, int size, int batch, std::vector<char>& buffer, long&) {
                  if (yielding) {
                      ULONG nonBlocking = 1;
                      ioctlsocket(s.ours, FIONBIO, &nonBlocking);
                  }
                  s.peer.RequestBatch(batch, size);
                  for (int i = 0; i < batch; ++i) {
                      std::int32_t length;
                      ReceiveAll(s.ours, &length, 4);
                      ReceiveAll(s.ours, buffer.data(), length);
                  }
              });
}

void PlainReceive(benchmark::State& state) { PlainReceiveWaiting(state, false); }
void PlainReceiveYielding(benchmark::State& state) { PlainReceiveWaiting(state, true); }

// ------------------------------------------------------------ HTTP GET
struct Download {
    HttpServerProcess server;
    std::filesystem::path directory;
    int port = -1;
    static constexpr int kBytes = 10 * 1000 * 1000;
    Download() {
        directory = std::filesystem::temp_directory_path() / ("morvel-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(directory);
        std::string content(kBytes, '\0');
        for (int i = 0; i < kBytes; ++i)
            content[static_cast<std::size_t>(i)] = static_cast<char>(i * 31 >> 4);
        std::ofstream(directory / "ten.bin", std::ios::binary).write(content.data(), kBytes);
        bench_ratio::PinThisThread(1, 1);  // the server inherits it
        port = server.Start(directory.string());
        bench_ratio::PinThisThread(0, 1);
    }
    ~Download() {
        server.Stop();
        std::filesystem::remove_all(directory);
    }
};

Download& Files() {
    static Download download;
    return download;
}

void EngineGet(benchmark::State& state) {
    if (!Net().ok || Files().port < 0) return state.SkipWithError("no server");
    for (auto _ : state) {
        void* body = nullptr;
        const int slot =
            network_setup::CreateHttpTransfer(HTTP_METHOD_GET, Files().port, "/ten.bin", nullptr, &body);
        while (HttpHandleTable.Slots[slot]->Result == HTTP_RESULT_RUNNING) {
            ProcessNetWorkMessages(1);
            StepAllHttpHandles();
        }
        if (HttpHandleTable.Slots[slot]->ReceivedSize != Download::kBytes) state.SkipWithError("short body");
        DeleteHttpHandle(slot);
        TrackedFree(body);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Download::kBytes);
}

// curl fetches the file several times in one run, so its start-up is
// spread over the fetches; each iteration reports the time of one fetch.
void CurlGet(benchmark::State& state) {
    if (Files().port < 0) return state.SkipWithError("no server");
    constexpr int kFetches = 8;
    const std::string url = "http://127.0.0.1:" + std::to_string(Files().port) + "/ten.bin";
    std::vector<std::string> words = {"curl", "-s", "-f"};
    for (int i = 0; i < kFetches; ++i) {
        words.push_back("-o");
        words.push_back("/dev/null");
        words.push_back(url);
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pid_t pid;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
            return state.SkipWithError("curl is not available");
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("curl failed");
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / kFetches);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Download::kBytes);
}

// ------------------------------------------------------------ hostile peers
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Pump passes as the message pump runs them, timed one by one: in real time,
// and in the processor time of this thread, which leaves out the time a
// loaded machine kept it off its processor.
struct PumpPasses {
    double longest = 0;  // seconds
    double longestCpu = 0;
    long count = 0;
    void Run() {
        const auto start = Clock::now();
        const double startCpu = ThreadCpuSeconds();
        ProcessNetWorkMessages(1);
        StepAllHttpHandles();
        longestCpu = std::max(longestCpu, ThreadCpuSeconds() - startCpu);
        longest = std::max(longest, Seconds(start));
        ++count;
    }
    void Report(benchmark::State& state, long iterations, const char* name = "longest_pass") const {
        state.counters[std::string(name) + "_ms"] = longest * 1e3;
        state.counters[std::string(name) + "_cpu_ms"] = longestCpu * 1e3;
        state.counters["passes"] = static_cast<double>(count) / static_cast<double>(std::max(iterations, 1L));
    }
};

// A crowd of connections means two descriptors each in this one process.
bool RoomForDescriptors(int wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur < static_cast<rlim_t>(wanted) && limit.rlim_max >= static_cast<rlim_t>(wanted)) {
        limit.rlim_cur = static_cast<rlim_t>(wanted);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur >= static_cast<rlim_t>(wanted);
}

int OpenConnections() {
    int open = 0;
    for (int slot = 0; slot < NETWORK_CONNECTION_SLOTS; ++slot)
        open += NetWorkSystem.HandleTable[slot] != nullptr;
    return open;
}

// The crowd connects at once (its connects complete into the listening
// queue); the timed part is the pump passes that accept every connection.
// Then the crowd leaves at once, and the program asks after each connection
// every pass, as one that watches its connections does, until the pump has
// closed them all (longest_leave_pass_ms).
void EngineAcceptBurst(benchmark::State& state) {
    const int crowd = static_cast<int>(state.range(0));
    if (!Net().ok || !RoomForDescriptors(2 * crowd + 256))
        return state.SkipWithError("no room for the crowd");
    PumpPasses arriving, leaving;
    for (auto _ : state) {
        std::vector<SOCKET> peers;
        for (int i = 0; i < crowd; ++i) peers.push_back(network_setup::PeerConnect(Net().listenPort));
        const auto start = Clock::now();
        while (OpenConnections() < crowd) arriving.Run();
        state.SetIterationTime(Seconds(start));
        for (SOCKET peer : peers) closesocket(peer);
        while (OpenConnections() > 0) {
            for (int slot = 0; slot < NETWORK_CONNECTION_SLOTS; ++slot)
                if (NetWorkHandleData* data = NetWorkSystem.HandleTable[slot])
                    GetNetWorkAcceptState(data->ListNode.Id);
            leaving.Run();
        }
    }
    leaving.Report(state, static_cast<long>(state.iterations()), "longest_leave_pass");
    arriving.Report(state, static_cast<long>(state.iterations()));
}

void PlainAcceptBurst(benchmark::State& state) {
    const int crowd = static_cast<int>(state.range(0));
    if (!RoomForDescriptors(2 * crowd + 256)) return state.SkipWithError("no room for the crowd");
    int port = 0;
    SOCKET listener = network_setup::PeerListen(&port);
    listen(listener, SOMAXCONN);
    for (auto _ : state) {
        std::vector<SOCKET> peers, accepted;
        for (int i = 0; i < crowd; ++i) peers.push_back(network_setup::PeerConnect(port));
        const auto start = Clock::now();
        for (int i = 0; i < crowd; ++i) accepted.push_back(accept(listener, nullptr, nullptr));
        state.SetIterationTime(Seconds(start));
        for (SOCKET s : peers) closesocket(s);
        for (SOCKET s : accepted) closesocket(s);
    }
    closesocket(listener);
}

// A server that answers every request with `head` and then sends `filler`
// until the connection is gone.
class EndlessServer {
public:
    EndlessServer(std::string head, std::string filler) : head_(std::move(head)), filler_(std::move(filler)) {
        listener_ = network_setup::PeerListen(&port);
        thread_ = std::thread([this] {
            bench_ratio::PinThisThread(1, 1);
            for (;;) {
                SOCKET s = accept(listener_, nullptr, nullptr);
                if (s == INVALID_SOCKET) return;
                if (network_setup::PeerSendAll(s, head_.data(), static_cast<int>(head_.size())))
                    while (network_setup::PeerSendAll(s, filler_.data(), static_cast<int>(filler_.size()))) {}
                closesocket(s);
            }
        });
    }
    ~EndlessServer() {
        shutdown(listener_, SD_BOTH);  // ends the accept
        closesocket(listener_);
        thread_.join();
    }
    int port = 0;

private:
    std::string head_, filler_;
    SOCKET listener_ = INVALID_SOCKET;
    std::thread thread_;
};

const std::string& FillerOf(const std::string& kind) {
    static const std::string plain(4096, 'b');
    static const std::string chunked = "1000\r\n" + std::string(4096, 'c') + "\r\n";
    static const std::string header = "X-Filler: " + std::string(90, 'h') + "\r\n";
    return kind == "body_without_length" ? plain : kind == "chunked_body" ? chunked : header;
}

std::string HeadOf(const std::string& kind) {
    return kind == "body_without_length" ? "HTTP/1.0 200 OK\r\n\r\n"
           : kind == "chunked_body"      ? "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                         : "HTTP/1.0 200 OK\r\n";
}

constexpr int kHostileBodyBytes = 4 << 20;

HANDLE OpenBodyFile() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("morvel-bench-body-" + std::to_string(getpid()))).string();
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

void RemoveBodyFile() {
    std::filesystem::remove(std::filesystem::temp_directory_path() /
                            ("morvel-bench-body-" + std::to_string(getpid())));
}

// A GET into a file from an endless server: body kinds run until 4 MiB of
// body has come (the transfer is then deleted), the header kind until the
// transfer refuses the head.
void EngineHostileHttp(benchmark::State& state, const std::string& kind) {
    if (!Net().ok) return state.SkipWithError("no loopback network");
    EndlessServer server(HeadOf(kind), FillerOf(kind));
    PumpPasses passes;
    const bool body = kind != "endless_headers";
    for (auto _ : state) {
        const int slot = network_setup::CreateHttpTransfer(HTTP_METHOD_GET, server.port, "/endless",
                                                           OpenBodyFile(), nullptr);
        if (slot < 0) return state.SkipWithError("no transfer");
        HttpHandleData* d = HttpHandleTable.Slots[slot];
        while (d->Result == HTTP_RESULT_RUNNING && (!body || d->ReceivedSize < kHostileBodyBytes))
            passes.Run();
        if (!body && d->ErrorType != HTTP_ERROR_MALFORMED) state.SkipWithError("the head was not refused");
        DeleteHttpHandle(slot);
    }
    RemoveBodyFile();
    passes.Report(state, static_cast<long>(state.iterations()));
    if (body) state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHostileBodyBytes);
}

// The same stream taken by blocking recv and written to a file, 4 MiB of it.
void PlainHostileHttp(benchmark::State& state, const std::string& kind) {
    EndlessServer server(HeadOf(kind), FillerOf(kind));
    std::vector<char> chunk(HTTP_CHUNK_BYTES);
    for (auto _ : state) {
        SOCKET s = network_setup::PeerConnect(server.port);
        HANDLE file = OpenBodyFile();
        for (long taken = 0; taken < kHostileBodyBytes + static_cast<long>(HeadOf(kind).size());) {
            const int n = recv(s, chunk.data(), static_cast<int>(chunk.size()), 0);
            if (n <= 0) return state.SkipWithError("the server went away");
            DWORD written = 0;
            WriteFile(file, chunk.data(), static_cast<DWORD>(n), &written, nullptr);
            taken += n;
        }
        CloseHandle(file);
        closesocket(s);
    }
    RemoveBodyFile();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kHostileBodyBytes);
}

}  // namespace

BENCHMARK(EngineAcceptBurst)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainAcceptBurst)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
// Each hostile server kind; a blocking peer where a body flows.
const bool g_HostileHttpRegistered = [] {
    using Run = void (*)(benchmark::State&, const std::string&);
    const std::pair<const char*, Run> sides[] = {{"EngineHostileHttp/", EngineHostileHttp},
                                                 {"PlainHostileHttp/", PlainHostileHttp}};
    for (const std::string kind : {"body_without_length", "chunked_body", "endless_headers"})
        for (const auto& [prefix, run] : sides)
            if (run == EngineHostileHttp || kind != "endless_headers")
                benchmark::RegisterBenchmark((prefix + kind).c_str(), run, kind)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
    return true;
}();
BENCHMARK(EngineSend)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(PlainSend)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(EngineReceive)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(EngineReceiveAll)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(PlainReceive)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(PlainReceiveYielding)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(EngineGet)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CurlGet)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    bench_ratio::StartCpus();
    bench_ratio::PinThisThread(0, 1);
    return bench_ratio::Main(
        argc, argv,
        {{"EngineSend/64/real_time", "PlainSend/64/real_time"},
         {"EngineSend/65536/real_time", "PlainSend/65536/real_time"},
         {"EngineReceive/64/real_time", "PlainReceive/64/real_time"},
         {"EngineReceive/65536/real_time", "PlainReceive/65536/real_time"},
         {"EngineReceiveAll/64/real_time", "PlainReceive/64/real_time"},
         {"EngineReceiveAll/65536/real_time", "PlainReceive/65536/real_time"},
         {"EngineReceive/64/real_time", "PlainReceiveYielding/64/real_time"},
         {"EngineReceive/65536/real_time", "PlainReceiveYielding/65536/real_time"},
         {"EngineGet/real_time", "CurlGet/manual_time"},
         {"EngineAcceptBurst/1000/manual_time", "PlainAcceptBurst/1000/manual_time"},
         {"EngineHostileHttp/body_without_length/real_time",
          "PlainHostileHttp/body_without_length/real_time"},
         {"EngineHostileHttp/chunked_body/real_time", "PlainHostileHttp/chunked_body/real_time"}});
}
