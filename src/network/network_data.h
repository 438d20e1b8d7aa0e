// The data path of a network handle. Framed handles (FramedFlag 1) carry
// messages of a 4-byte little-endian signed length and that many payload
// bytes: what the program sends is queued in the send ring and goes out as
// messages, received payloads are unpacked into the receive ring as one byte
// stream. Raw handles pass recv and send straight through.
//
// The receive pass (RecvSocket) and the send pass (SendSocket) do all socket
// work of framed handles; they run on socket notifications, while a handle
// is closed, and inside every data operation. Each is guarded by an
// engine-wide busy flag, since notifications delivered inside a pass may
// start passes of their own.
#pragma once

// The most bytes one receive pass, or one step of an HTTP body, takes from a
// connection: a peer that never pauses cannot make one pump pass long. The
// rest waits for the next pass.
constexpr int NETWORK_MAX_BYTES_PER_PASS = 128 * 1024;

extern int RecvSocketBusyFlag;
extern int SendSocketBusyFlag;

int RecvSocket(int handle);
int SendSocket(int handle);
int NetWorkRecv(int handle, void* buffer, int length);
int NetWorkRecvToPeek(int handle, void* buffer, int length);
int NetWorkSend(int handle, const void* data, int length);
// Framed: the bytes of completed messages not yet taken. Raw: 1 while a
// byte waits, 0 once the peer has closed and nothing is left, -1 otherwise.
int GetNetWorkDataLength(int handle);

constexpr int NETWORK_LINE_BYTES = 255;  // a line is at most 254 bytes and its NUL
// Takes the next LF-ended line of a raw handle into `destination` (room for
// NETWORK_LINE_BYTES), without its LF: 0. -1 when no complete line is there.
int NetWorkRecvLine(int handle, char* destination);
// As NetWorkRecvLine, but -2 when the waiting bytes can never become a line
// (no LF within the first 254 bytes, or a zero byte before it).
int TakeNetWorkLine(int handle, char* destination);
