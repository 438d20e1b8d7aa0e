// Deleting and renaming files by name, honouring the share modes of opens.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_sharing.h"
#include "platform/kernel_objects.h"
#include "platform/path_model.h"

namespace morvel::platform {
namespace {

// The existing file a name resolves to, or nothing with the last error set.
std::optional<std::string> ExistingFile(LPCSTR name, struct stat& info) {
    std::optional<ResolvedPath> resolved = ResolveWindowsPath(name);
    if (!resolved) return std::nullopt;
    if (!resolved->exists) {
        FailWith(resolved->parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    if (lstat(resolved->posix.c_str(), &info) != 0) {
        FailWithErrno();
        return std::nullopt;
    }
    return resolved->posix;
}

}  // namespace
}  // namespace morvel::platform

using namespace morvel::platform;

BOOL DeleteFileA(LPCSTR fileName) {
    auto namespaceLock = LockFileNamespace();
    struct stat info;
    std::optional<std::string> path = ExistingFile(fileName, info);
    if (!path) return FALSE;
    if (S_ISDIR(info.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    if (!DeletionShared({info.st_dev, info.st_ino})) return FailWith(ERROR_SHARING_VIOLATION);
    if (unlink(path->c_str()) != 0) return FailWithErrno();
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags) {
    auto namespaceLock = LockFileNamespace();
    struct stat info;
    std::optional<std::string> source = ExistingFile(existingName, info);
    if (!source) return FALSE;
    if (!DeletionShared({info.st_dev, info.st_ino})) return FailWith(ERROR_SHARING_VIOLATION);
    std::optional<ResolvedPath> target = ResolveWindowsPath(newName);
    if (!target) return FALSE;
    if (!target->parentExists && !target->exists) return FailWith(ERROR_PATH_NOT_FOUND);
    if (target->exists) {
        struct stat targetInfo;
        if (lstat(target->posix.c_str(), &targetInfo) != 0) return FailWithErrno();
        const bool sameFile = targetInfo.st_dev == info.st_dev && targetInfo.st_ino == info.st_ino;
        if (!sameFile) {
            if (!(flags & MOVEFILE_REPLACE_EXISTING)) return FailWith(ERROR_ALREADY_EXISTS);
            if (S_ISDIR(targetInfo.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
            if (!DeletionShared({targetInfo.st_dev, targetInfo.st_ino})) {
                return FailWith(ERROR_SHARING_VIOLATION);
            }
        }
    }
    // rename() replaces atomically, so a reader sees the old or the new file.
    int result = (flags & MOVEFILE_REPLACE_EXISTING) ? rename(source->c_str(), target->posix.c_str())
                                                     : renameat2(AT_FDCWD, source->c_str(), AT_FDCWD,
                                                                 target->posix.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL && !(flags & MOVEFILE_REPLACE_EXISTING)) {
        // A file system without the no-replace rename: the target was found
        // missing above, under the namespace lock.
        result = rename(source->c_str(), target->posix.c_str());
    }
    if (result != 0) {
        return FailWith(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
    }
    return TRUE;
}
