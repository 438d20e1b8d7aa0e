// The socket layer's side of the message queue: before a thread's queue is
// looked at, the sockets registered with WSAAsyncSelect by that thread are
// polled and their due notifications posted.
#pragma once

namespace platform_socket {

void PostDueSocketNotifications();
// Registered sockets still waiting to be told FD_WRITE (for tests).
int WriteWaitersForTest();

}  // namespace platform_socket
