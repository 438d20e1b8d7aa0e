// The HTTP transfers' step machines. GET, POST and HEAD share one machine;
// the method decides the request, whether a refused status is logged, how
// the headers end and how much body one pass may take.
#include "network/http_transfer.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "network/network.h"
#include "network/network_data.h"
#include "system/services/log.h"
#include "system/services/memory.h"
#include "system/services/text.h"

HttpHandleTableBlock HttpHandleTable = {};
int HttpHeaderByteLimit = DEFAULT_HTTP_HEADER_BYTE_LIMIT;

namespace {

// File bodies pass through these in chunks; GET and POST each have their own.
unsigned char g_GetChunk[HTTP_CHUNK_BYTES];
unsigned char g_PostChunk[HTTP_CHUNK_BYTES];

constexpr char kContentLength[] = "Content-Length:";
constexpr int kContentLengthBytes = sizeof kContentLength - 1;

HttpHandleData* SlotRecord(int slot) {
    return slot >= 0 && slot < HTTP_HANDLE_SLOTS ? HttpHandleTable.Slots[slot] : nullptr;
}

// The name of the method's step machine, for its log lines.
const char* MachineName(const HttpHandleData* d) {
    switch (d->Method) {
    case HTTP_METHOD_GET: return "StepHttpGet";
    case HTTP_METHOD_POST: return "StepHttpPost";
    default: return "StepHttpHead";
    }
}

// Ends a running transfer as failed, with one log line: the cause, " in "
// and the operation that found it. Always -1.
int FailTransfer(int slot, int errorType, const char* operationName, const char* format, ...)
    MORVEL_PRINTF_FORMAT(4, 5);
int FailTransfer(int slot, int errorType, const char* operationName, const char* format, ...) {
    HttpHandleData* d = SlotRecord(slot);
    if (d == nullptr || d->Result != HTTP_RESULT_RUNNING) return -1;
    char cause[256];
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(cause, sizeof cause, format, arguments);
    va_end(arguments);
    WriteLogFormat("%s in %s", cause, operationName);
    ReleaseHttpHandleData(slot, HTTP_RESULT_FAILURE, errorType);
    return -1;
}

// printf into the request buffer; -1 when the text would not fit.
int FormatRequest(char* out, const char* format, ...) MORVEL_PRINTF_FORMAT(2, 3);
int FormatRequest(char* out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(out, HTTP_REQUEST_BYTES, format, arguments);
    va_end(arguments);
    return length < 0 || length >= HTTP_REQUEST_BYTES ? -1 : length;
}

// Sends the method's request. -1, with nothing sent, when a field is not
// terminated within its array or the request would not fit its buffer.
int SendRequest(const HttpHandleData* d, char* buffer) {
    if (strnlen(d->Host, HTTP_HOST_BYTES) == HTTP_HOST_BYTES ||
        strnlen(d->Path, HTTP_PATH_BYTES) == HTTP_PATH_BYTES)
        return -1;
    int length = -1;
    switch (d->Method) {
    case HTTP_METHOD_GET:
        length = FormatRequest(buffer, "GET %s HTTP/1.0\r\nHost: %s:%d\r\nConnection: close\r\n\r\n", d->Path,
                               d->Host, d->Port);
        break;
    case HTTP_METHOD_POST:
        if (d->PostDataSize < 0 || (d->PostDataSize > 0 && d->PostData == nullptr)) return -1;
        length = FormatRequest(buffer, "POST %s HTTP/1.0\nHost: %s:%d\nContent-Length: %d\n\n", d->Path,
                               d->Host, d->Port, d->PostDataSize);
        break;
    case HTTP_METHOD_HEAD: length = FormatRequest(buffer, "HEAD %s HTTP/1.0\n\n", d->Path); break;
    default: return -1;
    }
    if (length < 0) return -1;
    NetWorkSend(d->NetWorkHandle, buffer, length);
    if (d->Method == HTTP_METHOD_POST) NetWorkSend(d->NetWorkHandle, d->PostData, d->PostDataSize);
    return 0;
}

// The number of a "Content-Length:" line, read as the status is (the first
// number after the first blank): -1 when there is none, -2 when it is
// negative or does not fit an int.
int ParseContentLength(const char* line) {
    const char* p = FindCharMultiByte(line, ' ');
    if (p == nullptr) return -1;
    while (*p != '\0' && *p != '-' && (*p < '0' || *p > '9')) ++p;
    if (*p == '\0') return -1;
    if (*p == '-') return -2;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) return -2;
    }
    return static_cast<int>(value);
}

// Takes a "Content-Length:" header. A GET or POST into memory allocates its
// body buffer here, once. 0, or -1 after ending the transfer.
int TakeContentLength(int slot, HttpHandleData* d, const char* line) {
    const int length = ParseContentLength(line);
    // A repeat is only accepted when it agrees: a second buffer must never
    // replace (and leak) the first.
    if (length == -2 || (d->ContentLength != -1 && length != d->ContentLength))
        return FailTransfer(slot, HTTP_ERROR_MALFORMED, MachineName(d),
                            "HTTPの応答の Content-Length が不正です");
    if (d->ContentLength != -1) return 0;
    d->ContentLength = length;
    if (d->Method != HTTP_METHOD_HEAD && d->DestinationType == HTTP_DESTINATION_MEMORY && length >= 0) {
        // The peer names the size: past the cap on what a peer may make the
        // engine allocate, the body is refused like a failed allocation.
        // An empty body still gets a block of its own (one byte), so the
        // caller's pointer tells a received empty body from none.
        void* body = length > GetNetWorkMaxMessageSize()
                         ? nullptr
                         : TrackedAlloc(static_cast<std::size_t>(length > 0 ? length : 1));
        if (body == nullptr)
            return FailTransfer(slot, HTTP_ERROR_MEMORY, MachineName(d),
                                "HTTPの受信データを保存するメモリの確保に失敗しました(データサイズ %d byte)",
                                length);
        *d->BufferOut = body;
    }
    return 0;
}

// Reads the next line of the response's head. 0 with a line; -1 to wait for
// more; -2 after ending a transfer whose waiting bytes can never form a line
// (too long or holding a zero byte, or cut off by the server's close) or
// whose head has grown past HttpHeaderByteLimit.
int ReadLine(int slot, HttpHandleData* d, char* line) {
    const int taken = TakeNetWorkLine(d->NetWorkHandle, line);
    if (taken == -2) {
        FailTransfer(slot, HTTP_ERROR_MALFORMED, MachineName(d),
                     "HTTPの応答の行が長すぎるか、行の中に 0 のバイトがあります");
        return -2;
    }
    if (taken == -1) {
        if (GetNetWorkAcceptState(d->NetWorkHandle) != 0) return -1;
        FailTransfer(slot, HTTP_ERROR_CONNECTION, MachineName(d), "HTTPの応答の行の途中で接続が切れました");
        return -2;
    }
    // The line and its LF: a line holds no zero byte, and is at most 254 bytes.
    const int lineBytes = static_cast<int>(std::strlen(line)) + 1;
    if (lineBytes > HttpHeaderByteLimit - d->HeaderBytes) {
        FailTransfer(slot, HTTP_ERROR_MALFORMED, MachineName(d),
                     "HTTPの応答ヘッダーが上限の %d byte を超えました", HttpHeaderByteLimit);
        return -2;
    }
    d->HeaderBytes += lineBytes;
    return 0;
}

// Receives the next piece of the body, at most `wanted` bytes (more than 0):
// into the chunk buffer and on into the file, or straight into the memory
// body. The count, 0 once the peer has closed, -1 when nothing waits.
int ReceiveBodyPiece(HttpHandleData* d, unsigned char* chunk, int wanted) {
    if (d->DestinationType == HTTP_DESTINATION_FILE) {
        const int count =
            NetWorkRecv(d->NetWorkHandle, chunk, wanted < HTTP_CHUNK_BYTES ? wanted : HTTP_CHUNK_BYTES);
        if (count > 0) {
            DWORD written = 0;
            WriteFile(d->FileHandle, chunk, static_cast<DWORD>(count), &written, nullptr);
        }
        return count;
    }
    // A memory body never asks for more than is still to come.
    const int rest = d->ContentLength - d->ReceivedSize;
    auto* body = static_cast<unsigned char*>(*d->BufferOut);
    return NetWorkRecv(d->NetWorkHandle, body + d->ReceivedSize, wanted < rest ? wanted : rest);
}

// The body step: reads as long as reads bring data, up to
// NETWORK_MAX_BYTES_PER_PASS in one pass (a POST without a length takes one
// read per pass), and ends the transfer once the body is complete. A body
// that goes on past what ReceivedSize can count fails.
void ReceiveBody(int slot, HttpHandleData* d) {
    unsigned char* chunk = d->Method == HTTP_METHOD_POST ? g_PostChunk : g_GetChunk;
    for (int budget = NETWORK_MAX_BYTES_PER_PASS; budget > 0;) {
        const int countable = INT_MAX - d->ReceivedSize;
        int count = 0;
        if (countable > 0) {
            count = ReceiveBodyPiece(d, chunk, budget < countable ? budget : countable);
            if (count < 0) return;
            d->ReceivedSize += count;
            budget -= count;
        }
        const int connected = GetNetWorkAcceptState(d->NetWorkHandle);
        const int waiting = GetNetWorkDataLength(d->NetWorkHandle);
        const bool complete =
            d->ContentLength == -1 ? connected == 0 && waiting == 0 : d->ReceivedSize >= d->ContentLength;
        if (complete) {
            d->Step = 4;
            ReleaseHttpHandleData(slot, HTTP_RESULT_SUCCESS, HTTP_ERROR_NONE);
            return;
        }
        if (countable == 0 && waiting > 0) {
            FailTransfer(slot, HTTP_ERROR_MALFORMED, MachineName(d),
                         "HTTPの応答の本体が長すぎます(%d byte を超えました)", INT_MAX);
            return;
        }
        if (count == 0) return;
        if (d->Method == HTTP_METHOD_POST && d->ContentLength == -1) return;
    }
}

// One pass of a step machine: it starts at the step the record names and
// goes on into the next whenever a step completes.
int StepHttp(int slot, int method) {
    HttpHandleData* d = SlotRecord(slot);
    if (d == nullptr) return -1;
    const int lastStep = method == HTTP_METHOD_HEAD ? 3 : 4;
    if (d->Step < 0 || d->Step > lastStep) return 0;
    char line[HTTP_REQUEST_BYTES] = {};
    switch (d->Step) {
    case 0:
        if (SendRequest(d, line) != 0) {
            FailTransfer(slot, HTTP_ERROR_MALFORMED, MachineName(d),
                         "HTTPのリクエストが長すぎるか、不正な値があります");
            return 0;
        }
        d->Step = 1;
        [[fallthrough]];
    case 1: {
        if (ReadLine(slot, d, line) != 0) return 0;
        const int status = ParseIntAfterBlank(line);
        if (status != 200) {
            // Every method's refusal is logged with the status, as a GET's always was.
            WriteLogFormat("接続に失敗しました (戻り値:%d)", status);
            ReleaseHttpHandleData(slot, HTTP_RESULT_FAILURE,
                                  status == 404 ? HTTP_ERROR_NOT_FOUND : HTTP_ERROR_STATUS);
            return 0;
        }
        d->Step = 2;
        [[fallthrough]];
    }
    case 2:
        if (ReadLine(slot, d, line) != 0) return 0;
        if (method == HTTP_METHOD_HEAD) {
            // HEAD reads header lines until the length and ignores the rest.
            if (CompareTextN(line, kContentLength, kContentLengthBytes) != 0) return 0;
            if (TakeContentLength(slot, d, line) != 0) return 0;
            d->Step = 3;
            ReleaseHttpHandleData(slot, HTTP_RESULT_SUCCESS, HTTP_ERROR_NONE);
            return 0;
        }
        if (FindCharMultiByte(line, ':') != nullptr) {
            if (CompareTextN(line, kContentLength, kContentLengthBytes) == 0)
                TakeContentLength(slot, d, line);
            return 0;  // one header line per pass
        }
        // The line without ':' ends the headers. A body in memory needs its
        // length: without one it could never be sized or finished.
        if (d->DestinationType == HTTP_DESTINATION_MEMORY && d->ContentLength < 0) {
            FailTransfer(slot, HTTP_ERROR_MALFORMED, MachineName(d),
                         "HTTPの応答に Content-Length がないため、メモリに受信できません");
            return 0;
        }
        d->Step = 3;
        [[fallthrough]];
    case 3:
        if (method == HTTP_METHOD_HEAD) {
            ReleaseHttpHandleData(slot, HTTP_RESULT_SUCCESS, HTTP_ERROR_NONE);
            return 0;
        }
        ReceiveBody(slot, d);
        return 0;
    default: ReleaseHttpHandleData(slot, HTTP_RESULT_SUCCESS, HTTP_ERROR_NONE); return 0;
    }
}

// Visits every used slot in slot order, as many as the count said at the start.
int ForEachHttpHandle(int (*operation)(int slot)) {
    const int count = HttpHandleTable.Count;
    for (int slot = 0, visited = 0; slot < HTTP_HANDLE_SLOTS && visited < count; ++slot) {
        if (HttpHandleTable.Slots[slot] == nullptr) continue;
        operation(slot);
        ++visited;
    }
    return 0;
}

}  // namespace

int ParseIntAfterBlank(const char* text) {
    const char* blank = FindCharMultiByte(text, ' ');
    return blank == nullptr ? -1 : TextToInt(blank);
}

int StepHttpGet(int slot) { return StepHttp(slot, HTTP_METHOD_GET); }
int StepHttpPost(int slot) { return StepHttp(slot, HTTP_METHOD_POST); }
int StepHttpHead(int slot) { return StepHttp(slot, HTTP_METHOD_HEAD); }

int StepHttpHandle(int slot) {
    HttpHandleData* d = SlotRecord(slot);
    if (d == nullptr) return -1;
    if (d->Result != HTTP_RESULT_RUNNING) return 0;
    const int connected = GetNetWorkAcceptState(d->NetWorkHandle);
    const int waiting = GetNetWorkDataLength(d->NetWorkHandle);
    // Closed with nothing left to read, or a connection that no longer
    // exists at all: the transfer can never finish.
    if ((connected == 0 && waiting == 0) || connected == -1) {
        FailTransfer(slot, HTTP_ERROR_CONNECTION, "StepHttpHandle",
                     "HTTPの転送が終わる前に接続が切れました(受信したサイズ %d byte)", d->ReceivedSize);
        return 0;
    }
    switch (d->Method) {
    case HTTP_METHOD_GET: return StepHttpGet(slot);
    case HTTP_METHOD_POST: return StepHttpPost(slot);
    case HTTP_METHOD_HEAD: return StepHttpHead(slot);
    default: return 0;
    }
}

int ReleaseHttpHandleData(int slot, int result, int errorType) {
    HttpHandleData* d = SlotRecord(slot);
    if (d == nullptr) return -1;
    if (d->NetWorkHandle != -1) {
        CloseNetWorkHandle(d->NetWorkHandle);
        d->NetWorkHandle = -1;
    }
    if (d->PostData != nullptr) {
        TrackedFree(d->PostData);
        d->PostData = nullptr;
    }
    if (d->FileHandle != nullptr) {
        CloseHandle(d->FileHandle);
        d->FileHandle = nullptr;
    }
    // The first end decides both: a transfer that has finished (a success
    // included, whose error type stays -1) is not given another outcome.
    if (d->Result == HTTP_RESULT_RUNNING) {
        d->Result = result;
        if (d->ErrorType == HTTP_ERROR_NONE) d->ErrorType = errorType;
    }
    if (d->BufferOut != nullptr && d->Result != HTTP_RESULT_SUCCESS) {
        TrackedFree(*d->BufferOut);
        *d->BufferOut = nullptr;
    }
    return 0;
}

int DeleteHttpHandle(int slot) {
    HttpHandleData* d = SlotRecord(slot);
    if (d == nullptr) return -1;
    // A transfer still running has not succeeded: it ends as deleted, and a
    // body buffer it had begun to fill is not handed over as complete.
    if (d->Result == HTTP_RESULT_RUNNING)
        FailTransfer(slot, HTTP_ERROR_DELETED, "DeleteHttpHandle", "実行中のHTTP転送を削除しました");
    else
        ReleaseHttpHandleData(slot, HTTP_RESULT_SUCCESS, HTTP_ERROR_NONE);
    TrackedFree(d);
    HttpHandleTable.Slots[slot] = nullptr;
    --HttpHandleTable.Count;
    return 0;
}

int DeleteAllHttpHandles() { return ForEachHttpHandle(DeleteHttpHandle); }
int StepAllHttpHandles() { return ForEachHttpHandle(StepHttpHandle); }
