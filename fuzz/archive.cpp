// Opens a fuzzed MVA archive through the archive-aware file-access set and
// reads every member it can find, streamed and as a whole image.
#include <cstddef>
#include <cstdint>

#include "file/archive_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // Members expand up to 16 MiB here, so a run stays within its memory
    // limit; the bound itself is what is tested, not its default.
    ArchiveExpandLimit = 16u << 20;
    archive_harness::ExerciseArchive(data, size);
    return 0;
}
