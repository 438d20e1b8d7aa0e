// Lets a process see that another process of the same user has a window of a
// class: while a window of the class exists, its process holds an exclusive
// lock on a file named after the class.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/window/window_internal.h"

namespace platform_window {

namespace {

std::map<std::string, int> g_HeldLocks;  // class -> descriptor; guarded by World().mutex

std::string LockPath(const std::string& className) {
    const char* dir = std::getenv("MORVEL_LOCK_DIR");
    if (!dir || !*dir) dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) dir = "/tmp";
    std::string name = "morvel-" + std::to_string(getuid()) + "-";
    for (unsigned char c : className) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            name += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            name += hex;
        }
    }
    return std::string(dir) + "/" + name + ".lock";
}

}  // namespace

bool AcquireClassLock(const std::string& className) {
    if (g_HeldLocks.count(className)) return true;
    int fd = open(LockPath(className).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Another process may be probing the lock for a moment; try for a while.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            g_HeldLocks[className] = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        usleep(2000);
    }
    close(fd);
    return false;
}

void ReleaseClassLock(const std::string& className) {
    auto found = g_HeldLocks.find(className);
    if (found == g_HeldLocks.end()) return;
    flock(found->second, LOCK_UN);
    close(found->second);
    g_HeldLocks.erase(found);
}

bool ClassLockedElsewhere(const std::string& className) {
    {
        std::lock_guard lock(World().mutex);
        if (g_HeldLocks.count(className)) return false;
    }
    int fd = open(LockPath(className).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held) flock(fd, LOCK_UN);
    close(fd);
    return held;
}

}  // namespace platform_window
