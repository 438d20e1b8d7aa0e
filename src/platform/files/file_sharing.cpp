// The table of open files behind share-mode checks.
#include <map>
#include <vector>

#include "platform/files/file_sharing.h"

namespace morvel::platform {
namespace {

// One open of a file. id lets its ShareRegistration remove exactly this entry.
struct OpenEntry {
    std::uint64_t id;
    DWORD access;
    DWORD shareMode;
};

struct ShareTable {
    std::mutex namespaceMutex;  // serialises decisions (see LockFileNamespace)
    std::mutex entriesMutex;    // guards the entries; taken on close as well
    // Keyed by device and inode, so every name of the same file shares one list of opens.
    std::map<FileIdentity, std::vector<OpenEntry>> entries;
    // Starts at 1, because an id of 0 marks a moved-from registration.
    std::uint64_t nextId = 1;
};

ShareTable& Table() {
    static auto* table = new ShareTable;  // outlives detached threads at exit
    return *table;
}

constexpr DWORD kAccessMask = GENERIC_READ | GENERIC_WRITE;

// The check runs both ways. The new access must be allowed by the existing open's share mode, and
// the existing access by the new share mode. Example: an existing read-only open that shares only
// reading makes a new GENERIC_WRITE fail the second test.
bool Compatible(const OpenEntry& open, DWORD access, DWORD shareMode) {
    if ((access & GENERIC_READ) && !(open.shareMode & FILE_SHARE_READ)) return false;
    if ((access & GENERIC_WRITE) && !(open.shareMode & FILE_SHARE_WRITE)) return false;
    if ((open.access & GENERIC_READ) && !(shareMode & FILE_SHARE_READ)) return false;
    if ((open.access & GENERIC_WRITE) && !(shareMode & FILE_SHARE_WRITE)) return false;
    return true;
}

}  // namespace

std::unique_lock<std::mutex> LockFileNamespace() { return std::unique_lock(Table().namespaceMutex); }

ShareRegistration::ShareRegistration(ShareRegistration&& other) noexcept
    : identity_(other.identity_), id_(other.id_) {
    // The moved-from object then skips removal in its destructor, so the entry is removed once.
    other.id_ = 0;
}

ShareRegistration::~ShareRegistration() {
    if (id_ == 0) return;
    ShareTable& table = Table();
    std::lock_guard lock(table.entriesMutex);
    auto found = table.entries.find(identity_);
    if (found == table.entries.end()) return;
    std::erase_if(found->second, [&](const OpenEntry& entry) { return entry.id == id_; });
    // A file with no opens left is dropped from the map.
    if (found->second.empty()) table.entries.erase(found);
}

std::optional<ShareRegistration> TryShare(FileIdentity identity, DWORD access, DWORD shareMode) {
    ShareTable& table = Table();
    std::lock_guard lock(table.entriesMutex);
    access &= kAccessMask;
    // Creates an empty list for a file seen for the first time.
    std::vector<OpenEntry>& opens = table.entries[identity];
    // An open that neither reads nor writes only asks about the file.
    if (access != 0) {
        for (const OpenEntry& open : opens) {
            // Existing opens with no read or write access never block a new open.
            if ((open.access & kAccessMask) != 0 && !Compatible(open, access, shareMode)) {
                return std::nullopt;
            }
        }
    }
    std::uint64_t id = table.nextId++;
    opens.push_back({id, access, shareMode});
    return ShareRegistration(identity, id);
}

bool DeletionShared(FileIdentity identity) {
    ShareTable& table = Table();
    std::lock_guard lock(table.entriesMutex);
    auto found = table.entries.find(identity);
    // A file with no recorded opens may always be deleted.
    if (found == table.entries.end()) return true;
    for (const OpenEntry& open : found->second) {
        // Every entry must allow deletion, including ones with no read or write access.
        if (!(open.shareMode & FILE_SHARE_DELETE)) return false;
    }
    return true;
}

}  // namespace morvel::platform
