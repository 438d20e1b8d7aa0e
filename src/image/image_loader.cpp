/*
 * Opens a file or a block of memory as a stream and tries each reader in ImageLoaderTable until
 * one decodes it. It hands back either the GraphImage or a DIB built from it, optionally mirrored
 * first. ReadGraphImage fixes the order: open, load, close a memory source at once, mirror,
 * convert, and close a file source last. It frees the pixels on every failure after the load.
 * ReadGraphImageWithAlpha reads the main image, then a companion image taken from memory or from a
 * file whose name MakeAlphaCompanionName derives.
 */
#include "image/image_loader.h"

#include <cstring>

#include "image/blt_convert.h"
#include "image/dib_convert.h"
#include "system/services/memory.h"
#include "system/services/text.h"

namespace {

// Header and 256 colour entries, with the slack the engine has always given.
constexpr std::size_t kBitmapInfoBytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + 4;
// Pins the size at 40 header bytes, 1024 bytes of colour table and 4 bytes more.
static_assert(kBitmapInfoBytes == 1068);
// A companion name is as long as any path the file-access set opens.
constexpr int kPathBytes = FULL_PATH_MAX;

// `file` records whether Handle wraps a FileAccess handle, which decides how CloseSource closes
// it.
struct OpenedSource {
    StreamAccess access{};
    bool file = false;
};

bool OpenSource(const char* fileName, const void* memData, int memSize, int fromMemory,
                OpenedSource* source) {
    if (fromMemory) {
        MemoryStream* stream = OpenMemStream(memData, memSize);
        if (stream == nullptr) return false;
        source->access.Functions = *GetMemoryStreamFunctions();
        source->access.Handle = stream;
        source->file = false;
        return true;
    }
    int handle = FileAccessOpen(fileName, 0, 1, 0);
    // FileAccessOpen reports failure as 0.
    if (handle == 0) return false;
    source->access.Functions = *GetFileStreamFunctions();
    source->access.Handle = FileHandleToStream(handle);
    source->file = true;
    return true;
}

void CloseSource(OpenedSource* source) {
    // Handle is set to null after closing, so a second call does nothing; ReadGraphImage relies on
    // this once a memory source is already closed.
    if (source->access.Handle == nullptr) return;
    if (source->file)
        FileAccessClose(StreamToFileHandle(source->access.Handle));
    else
        source->access.Functions.Close(source->access.Handle);
    source->access.Handle = nullptr;
}

// Replaces the image's pixels by their left-right mirror image.
bool MirrorPixels(GraphImage* image) {
    std::size_t bytes = static_cast<std::size_t>(image->Pitch) * static_cast<std::size_t>(image->Height);
    // At least one byte is requested, so an empty image still gets a buffer of its own.
    void* mirrored = TrackedAlloc(bytes ? bytes : 1);
    if (mirrored == nullptr) return false;
    RECT rect{0, 0, image->Width, image->Height};
    if (BltConvertColor(mirrored, image->Pitch, &image->Format, image->Pixels, image->Pitch, &image->Format,
                        nullptr, 0, nullptr, 0, 0, &rect, 1, 0, 0, 0, 0, 0, 0, 0) == -1) {
        TrackedFree(mirrored);
        return false;
    }
    // The old buffer is freed only after the conversion succeeds; on failure the image keeps its
    // original pixels.
    TrackedFree(image->Pixels);
    image->Pixels = mirrored;
    return true;
}

}  // namespace

const GraphImageLoader ImageLoaderTable[] = {
    LoadBmpGraphImage, LoadJpegGraphImage, LoadPngGraphImage, LoadBgraGraphImage,
    LoadTgaGraphImage, LoadDdsGraphImage,  nullptr,
};

int LoadGraphImageFromStream(StreamAccess* access, GraphImage* image) {
    // Each reader sees the stream rewound and a zeroed image, as the reader contract requires. The
    // first reader to return 0 wins, so the table order decides between formats.
    for (const GraphImageLoader* loader = ImageLoaderTable; *loader; ++loader) {
        access->Functions.Seek(access->Handle, 0, SEEK_FROM_START);
        std::memset(image, 0, sizeof(*image));
        const int result = (*loader)(access, image);
        if (result == 0 || result == IMAGE_TOO_LARGE) return result;
    }
    return -1;
}

int ReadGraphImage(const char* fileName, const void* memData, int memSize, int fromMemory, int wantDib,
                   int mirror, GraphImage* outImage, BITMAPINFO** outBitmapInfo, void** outDibBits) {
    OpenedSource source;
    if (!OpenSource(fileName, memData, memSize, fromMemory, &source)) return -1;
    GraphImage image;
    if (const int failed = LoadGraphImageFromStream(&source.access, &image); failed != 0) {
        CloseSource(&source);
        return failed;
    }
    // A memory source is finished once decoded; a file source stays open until the end or a
    // failure.
    if (!source.file) CloseSource(&source);

    // Every failure after a successful load frees the decoded pixels and closes whatever source is
    // still open.
    auto fail = [&] {
        TrackedFree(image.Pixels);
        CloseSource(&source);
        return -1;
    };
    // Only a mirror value of exactly 1 mirrors the image.
    if (mirror == 1 && !MirrorPixels(&image)) return fail();
    if (wantDib) {
        auto* info = static_cast<BITMAPINFO*>(TrackedAlloc(kBitmapInfoBytes));
        if (info == nullptr) return fail();
        *outBitmapInfo = info;
        // With alwaysCopy and force24Bits both 0, the image's own buffer may serve as the DIB rows
        // instead of a copy.
        int converted = ConvertGraphImageToDIB(&image, info, outDibBits, 0, 0);
        if (converted == -1) {
            TrackedFree(info);
            *outBitmapInfo = nullptr;
            return fail();
        }
        // 0: the DIB rows are the image's own buffer, now the caller's.
        if (converted == 1) TrackedFree(image.Pixels);
    } else {
        *outImage = image;
    }
    CloseSource(&source);
    return 0;
}

bool MakeAlphaCompanionName(const char* fileName, char* out, int size) {
    const auto* name = reinterpret_cast<const unsigned char*>(fileName);
    const std::size_t length = std::strlen(fileName);
    // The extension's dot is the last one after the last separator, read
    // with the Shift-JIS rule so a trail byte 0x5C is no separator.
    std::size_t dot = length;
    for (std::size_t i = 0; i < length; ++i) {
        if (IsShiftJisLeadByte(name[i]) && i + 1 < length) {
            ++i;
        } else if (name[i] == '\\' || name[i] == '/') {
            // A separator drops any dot seen in a directory name, so "a.b\\c" becomes "a.b\\c_a".
            dot = length;
        } else if (name[i] == '.') {
            dot = i;
        }
    }
    // Needs room for the name, the two inserted bytes and the terminator: "pic.png" (7 bytes)
    // needs 10.
    if (length + 3 > static_cast<std::size_t>(size)) return false;
    std::memcpy(out, fileName, dot);
    std::memcpy(out + dot, "_a", 2);
    // Copies the extension together with its terminator; with no dot, dot equals length and only
    // the terminator is copied.
    std::memcpy(out + dot + 2, fileName + dot, length - dot + 1);
    return true;
}

int ReadGraphImageWithAlpha(const char* fileName, const void* memData, int memSize, int fromMemory,
                            const void* alphaData, int alphaSize, int alphaMode, GraphImage* outImage,
                            GraphImage* outAlphaImage, int mirror) {
    if (const int failed =
            ReadGraphImage(fileName, memData, memSize, fromMemory, 0, mirror, outImage, nullptr, nullptr);
        failed != 0)
        return failed;
    // Memory mode without companion data, or an unknown mode, returns 1 and leaves the main image
    // in outImage for the caller.
    if (alphaMode == 1 && alphaData == nullptr) return 1;
    if (alphaMode != 0 && alphaMode != 1) return 1;
    char companion[kPathBytes];
    const char* companionName = nullptr;
    if (alphaMode == 0) {
        // A name too long for a companion has none.
        if (fileName == nullptr || !MakeAlphaCompanionName(fileName, companion, kPathBytes)) return 1;
        companionName = companion;
    }
    // alphaMode also serves as fromMemory: 0 opens the companion file and 1 reads alphaData. Any
    // failure to read the companion returns 1.
    return ReadGraphImage(companionName, alphaData, alphaSize, alphaMode, 0, mirror, outAlphaImage, nullptr,
                          nullptr) == 0
               ? 0
               : 1;
}
