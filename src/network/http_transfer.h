// HTTP/1.0 transfers (GET, POST, HEAD) over raw network handles, advanced
// one step per pass of the message pump without ever waiting. A transfer is
// named by its slot in HttpHandleTable (network.h), 0 to 99, and keeps its
// outcome in its record until it is deleted.
//
// Nothing in the engine creates a transfer. Whatever does takes a free slot,
// raises the table's count, allocates the record from tracked memory with
// Step 0, Result -1, ErrorType -1, ContentLength -1 and every other count 0
// (ReceivedSize, HeaderBytes), and
// gives it a raw (FramedFlag 0), connected handle whose AutoCloseFlag is 0,
// with Host, Path and Port; a file destination (DestinationType 0, an open
// FileHandle) or a memory one (DestinationType 1, BufferOut pointing at the
// caller's null pointer); and for POST the body in tracked memory.
#pragma once

#include "platform/kernel/win32.h"

constexpr int HTTP_METHOD_GET = 0;
constexpr int HTTP_METHOD_POST = 1;
constexpr int HTTP_METHOD_HEAD = 2;

constexpr int HTTP_DESTINATION_FILE = 0;
constexpr int HTTP_DESTINATION_MEMORY = 1;

constexpr int HTTP_RESULT_RUNNING = -1;
constexpr int HTTP_RESULT_SUCCESS = 0;
constexpr int HTTP_RESULT_FAILURE = 2;

constexpr int HTTP_ERROR_NONE = -1;
constexpr int HTTP_ERROR_STATUS = 0;      // the status was neither 200 nor 404
constexpr int HTTP_ERROR_NOT_FOUND = 1;   // 404
constexpr int HTTP_ERROR_MEMORY = 2;      // the memory buffer could not be allocated
constexpr int HTTP_ERROR_CONNECTION = 3;  // the connection ended before the transfer finished
// A request that does not fit; a response line, head, length or body the
// transfer cannot take.
constexpr int HTTP_ERROR_MALFORMED = 4;
constexpr int HTTP_ERROR_DELETED = 5;  // deleted while still running

constexpr int HTTP_HOST_BYTES = 128;
constexpr int HTTP_PATH_BYTES = 256;
constexpr int HTTP_CHUNK_BYTES = 4096;
constexpr int HTTP_REQUEST_BYTES = 512;

// The most bytes of status and header lines (each with its line end) a
// response may send before its body; a longer head fails the transfer. A
// setting, 64 KiB by default.
constexpr int DEFAULT_HTTP_HEADER_BYTE_LIMIT = 64 * 1024;
extern int HttpHeaderByteLimit;

struct HttpHandleData {
    int Method;
    int Step;
    int Result;         // HTTP_RESULT_*
    int ErrorType;      // HTTP_ERROR_*
    int NetWorkHandle;  // -1 once released
    int DestinationType;
    HANDLE FileHandle;  // owned; closed when the transfer ends
    void** BufferOut;   // the caller's pointer variable for a memory body
    int ContentLength;  // -1 until a "Content-Length:" header is read
    int ReceivedSize;
    char Host[HTTP_HOST_BYTES];
    char Path[HTTP_PATH_BYTES];
    unsigned char* PostData;  // owned tracked memory
    int PostDataSize;
    int Port;
    int HeaderBytes;  // bytes of the response's status and header lines taken so far
};

int StepAllHttpHandles();
int StepHttpHandle(int slot);
int StepHttpGet(int slot);
int StepHttpPost(int slot);
int StepHttpHead(int slot);
// Ends a transfer: releases its connection, file and POST body; the first
// result and error type other than -1 stay. A memory body is freed (and the
// caller's pointer cleared) unless the transfer succeeded. The step machines
// end every failure with a log line of its cause first.
int ReleaseHttpHandleData(int slot, int result, int errorType);
int DeleteHttpHandle(int slot);
int DeleteAllHttpHandles();
// The integer after the text's first blank; -1 without a blank.
int ParseIntAfterBlank(const char* text);
