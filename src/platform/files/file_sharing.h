// Share modes, emulated inside the process: every open file is noted with
// its access and share mode, and an open, delete or rename that the modes
// of the opens already there forbid is refused with a sharing violation.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/kernel/win32.h"

namespace morvel::platform {

struct FileIdentity {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileIdentity&) const = default;
};

// Held while an open, delete or rename decides and acts, so two of them
// never interleave between the check and the deed.
std::unique_lock<std::mutex> LockFileNamespace();

// One open file's entry in the share table, removed when it dies.
class ShareRegistration {
public:
    ShareRegistration(FileIdentity identity, std::uint64_t id) : identity_(identity), id_(id) {}
    ShareRegistration(ShareRegistration&& other) noexcept;
    ShareRegistration(const ShareRegistration&) = delete;
    ShareRegistration& operator=(const ShareRegistration&) = delete;
    ShareRegistration& operator=(ShareRegistration&&) = delete;
    ~ShareRegistration();

private:
    FileIdentity identity_;
    std::uint64_t id_;  // 0 once moved from
};

// With the namespace lock held: registers the open, or nothing when the
// opens already there forbid it.
std::optional<ShareRegistration> TryShare(FileIdentity identity, DWORD access, DWORD shareMode);
// With the namespace lock held: whether every open allows deletion.
bool DeletionShared(FileIdentity identity);

}  // namespace morvel::platform
