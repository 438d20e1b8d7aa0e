#include "platform/amstream/media_source.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

#ifdef MORVEL_MEDIA_LINKED
extern "C" morvel::platform::MediaSource* MorvelMediaOpen(const char* posixPath, std::int64_t pictureLimit);
#endif

namespace morvel::platform {
namespace {

MediaModuleOpen LoadModule(const std::string& path) {
    // Local binding keeps FFmpeg's many symbols out of the program's
    // namespace; the module is never unloaded, as its libraries keep
    // process-wide state.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    return reinterpret_cast<MediaModuleOpen>(dlsym(module, MEDIA_MODULE_OPEN));
}

[[maybe_unused]] std::string ProgramDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// Beside the program first (an installed game carries the module with it),
// then where the build put it (the tests and tools run from elsewhere).
MediaModuleOpen FindModule() {
#ifdef MORVEL_MEDIA_LINKED
    return MorvelMediaOpen;
#else
    const std::string beside = ProgramDirectory();
    if (!beside.empty())
        if (MediaModuleOpen open = LoadModule(beside + "/" + MEDIA_MODULE_FILE)) return open;
#ifdef MORVEL_MEDIA_MODULE_DIR
    if (MediaModuleOpen open = LoadModule(std::string(MORVEL_MEDIA_MODULE_DIR) + "/" + MEDIA_MODULE_FILE))
        return open;
#endif
    return nullptr;
#endif
}

std::atomic<std::int64_t> g_PictureLimit{INT_MAX};

std::unique_ptr<MediaSource> OpenThrough(MediaModuleOpen open, const std::string& posixPath) {
    if (!open) return nullptr;
    return std::unique_ptr<MediaSource>(
        open(posixPath.c_str(), g_PictureLimit.load(std::memory_order_relaxed)));
}

}  // namespace

void SetMediaPictureLimit(std::int64_t pixels) {
    g_PictureLimit.store(pixels < 0 ? 0 : pixels > INT_MAX ? INT_MAX : pixels, std::memory_order_relaxed);
}

std::unique_ptr<MediaSource> MediaSource::Open(const std::string& posixPath) {
    static std::once_flag once;
    static MediaModuleOpen open = nullptr;
    std::call_once(once, [] { open = FindModule(); });
    return OpenThrough(open, posixPath);
}

std::unique_ptr<MediaSource> MediaSource::OpenWithModule(const std::string& modulePath,
                                                         const std::string& posixPath) {
    return OpenThrough(LoadModule(modulePath), posixPath);
}

}  // namespace morvel::platform
