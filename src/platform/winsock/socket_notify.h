// The socket layer's side of the message queue: before a thread's queue is
// looked at, the sockets registered with WSAAsyncSelect by that thread that
// have changed since its last look are polled and their due notifications
// posted.
#pragma once

namespace platform_socket {

void PostDueSocketNotifications();
// Registered sockets still waiting to be told FD_WRITE (for tests).
int WriteWaitersForTest();
// How many times a look has asked the system about one socket, so far (for
// tests: a look costs what changed, not how many sockets are registered).
long long SocketsLookedAtForTest();

}  // namespace platform_socket
