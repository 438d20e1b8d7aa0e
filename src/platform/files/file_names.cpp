// Deleting files by name, honouring the share modes of opens.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_sharing.h"
#include "platform/files/path_model.h"
#include "platform/kernel/kernel_objects.h"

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
