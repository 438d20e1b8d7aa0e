// Open files: CreateFileA and the calls on file handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/file_sharing.h"
#include "platform/files/path_model.h"
#include "platform/kernel/kernel_objects.h"

namespace morvel::platform {
namespace {

class FileObject final : public KernelObject {
public:
    FileObject(int descriptor, DWORD access, ShareRegistration registration)
        : descriptor_(descriptor), access_(access), registration_(std::move(registration)) {}
    ~FileObject() override { close(descriptor_); }

    int Descriptor() const { return descriptor_; }
    bool CanRead() const { return access_ & GENERIC_READ; }
    bool CanWrite() const { return access_ & GENERIC_WRITE; }

private:
    int descriptor_;
    DWORD access_;
    ShareRegistration registration_;
};

// Wildcards cannot name a file (they never occur inside a two-byte
// character, whose trail bytes are 0x40 and above).
bool HasWildcard(LPCSTR path) { return std::strpbrk(path, "*?") != nullptr; }

// Opens the resolved file by the disposition's rules; sets `existed` to
// whether the file was there before. Returns the descriptor or -1 (errno).
int OpenByDisposition(const std::string& path, int accessFlags, DWORD disposition, bool& existed) {
    const int flags = accessFlags | O_CLOEXEC;
    existed = false;
    switch (disposition) {
    case CREATE_NEW: return open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING: existed = true; return open(path.c_str(), flags);
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        for (int attempt = 0; attempt < 8; ++attempt) {
            int descriptor = open(path.c_str(), flags);
            if (descriptor >= 0 || errno != ENOENT) {
                existed = descriptor >= 0;
                return descriptor;
            }
            descriptor = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
            if (descriptor >= 0 || errno != EEXIST) return descriptor;
            // Created by someone else meanwhile: open that one. A link to a
            // missing file also lands here (O_EXCL refuses every link).
        }
        // Still neither there nor creatable exclusively: a link to a missing
        // file, created through the link as any other program would.
        return open(path.c_str(), flags | O_CREAT, 0666);
    default: errno = EINVAL; return -1;
    }
}

int PosixAccessFlags(DWORD desiredAccess) {
    const bool read = desiredAccess & GENERIC_READ;
    const bool write = desiredAccess & GENERIC_WRITE;
    return read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
}

std::shared_ptr<FileObject> LookupFile(HANDLE file) {
    std::shared_ptr<FileObject> object = LookupHandleAs<FileObject>(file);
    if (!object) FailWith(ERROR_INVALID_HANDLE);
    return object;
}

// Repeats a read or write until `count` bytes have moved or the file ends
// (a step that moves nothing); stores the bytes moved, failed or not.
template <class Step>
BOOL TransferAll(DWORD count, LPDWORD moved, Step step) {
    DWORD total = 0;
    BOOL result = TRUE;
    while (total < count) {
        const ssize_t done = step(total);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) {
            result = FailWithErrno();
            break;
        }
        if (done == 0) break;
        total += static_cast<DWORD>(done);
    }
    if (moved) *moved = total;
    return result;
}

}  // namespace
}  // namespace morvel::platform

using namespace morvel::platform;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* /*security*/,
                   DWORD creationDisposition, DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
    std::optional<ResolvedPath> resolved = ResolveWindowsPath(fileName);
    if (!resolved) return INVALID_HANDLE_VALUE;
    if (HasWildcard(fileName)) {
        FailWith(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    if (!resolved->parentExists) {
        FailWith(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition == TRUNCATE_EXISTING && !(desiredAccess & GENERIC_WRITE)) {
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    auto namespaceLock = LockFileNamespace();
    bool existed = false;
    int descriptor =
        OpenByDisposition(resolved->posix, PosixAccessFlags(desiredAccess), creationDisposition, existed);
    if (descriptor < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        // Directories are not opened as files here.
        close(descriptor);
        FailWith(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    std::optional<ShareRegistration> registration =
        TryShare({info.st_dev, info.st_ino}, desiredAccess, shareMode);
    if (!registration) {
        close(descriptor);
        FailWith(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    const bool truncate =
        creationDisposition == TRUNCATE_EXISTING || (creationDisposition == CREATE_ALWAYS && existed);
    if (truncate && ftruncate(descriptor, 0) != 0) {
        close(descriptor);
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    const bool reportExisting =
        existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return RegisterHandle(std::make_shared<FileObject>(descriptor, desiredAccess, std::move(*registration)));
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, OVERLAPPED* /*overlapped*/) {
    if (bytesRead) *bytesRead = 0;
    std::shared_ptr<FileObject> object = LookupFile(file);
    if (!object) return FALSE;
    if (!object->CanRead()) return FailWith(ERROR_ACCESS_DENIED);
    auto* destination = static_cast<unsigned char*>(buffer);
    return TransferAll(bytesToRead, bytesRead, [&](DWORD done) {
        return read(object->Descriptor(), destination + done, bytesToRead - done);
    });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               OVERLAPPED* /*overlapped*/) {
    if (bytesWritten) *bytesWritten = 0;
    std::shared_ptr<FileObject> object = LookupFile(file);
    if (!object) return FALSE;
    if (!object->CanWrite()) return FailWith(ERROR_ACCESS_DENIED);
    const auto* source = static_cast<const unsigned char*>(buffer);
    return TransferAll(bytesToWrite, bytesWritten, [&](DWORD done) {
        return write(object->Descriptor(), source + done, bytesToWrite - done);
    });
}
DWORD SetFilePointer(HANDLE file, LONG distance, LPLONG distanceHigh, DWORD moveMethod) {
    std::shared_ptr<FileObject> object = LookupFile(file);
    if (!object) return INVALID_SET_FILE_POINTER;
    // Without a high part the distance is a signed 32-bit number.
    const std::int64_t move =
        distanceHigh ? static_cast<std::int64_t>(
                           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                           static_cast<std::uint32_t>(distance))
                     : distance;
    std::int64_t base = 0;
    if (moveMethod == FILE_CURRENT) {
        base = lseek(object->Descriptor(), 0, SEEK_CUR);
    } else if (moveMethod == FILE_END) {
        struct stat info;
        base = fstat(object->Descriptor(), &info) == 0 ? info.st_size : -1;
    } else if (moveMethod != FILE_BEGIN) {
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) {
        FailWithErrno();
        return INVALID_SET_FILE_POINTER;
    }
    // base is never negative here, so base + move cannot overflow downwards.
    if ((move < 0 && base + move < 0) || (move > 0 && base > INT64_MAX - move)) {
        FailWith(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    const std::int64_t target = base + move;
    // Without a high part the new position must fit in 32 bits.
    if (!distanceHigh && target > 0xFFFFFFFFLL) {
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(object->Descriptor(), target, SEEK_SET) < 0) {
        FailWithErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
    const auto low = static_cast<DWORD>(target);
    if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
    return low;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    std::shared_ptr<FileObject> object = LookupFile(file);
    if (!object) return INVALID_FILE_SIZE;
    struct stat info;
    if (fstat(object->Descriptor(), &info) != 0) {
        FailWithErrno();
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}
