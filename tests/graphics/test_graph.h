// Graphs for draw tests: a software-image graph (one piece over one
// surface-data record) put straight into the record tables, filled with a
// pattern that has transparent pixels, and taken out again at the end.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "graphics/draw2d/surface2d.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/surface_data.h"
#include "image/color_format.h"
#include "softrender/draw/memimg.h"

namespace screen_test {

class TestGraph {
public:
    // A graph of the screen's pixel format (format: MEMIMG_FORMAT_*), or with
    // format MEMIMG_FORMAT_MASK8 a blend graph. A cut rectangle (cutX, cutY)
    // makes the piece a part of a larger surface-data image; alpha gives the
    // pixels an alpha channel (all opaque until the caller changes them).
    TestGraph(int width, int height, int format, int cutX = 0, int cutY = 0, bool alpha = false) {
        const int imageWidth = width + cutX + (cutX ? 3 : 0), imageHeight = height + cutY + (cutY ? 2 : 0);
        data_ = new SurfaceDataRecord{};
        data_->MemImgBacked = 1;
        data_->RefCount = 1;
        if (CreateMemImg(&data_->Image, imageWidth, imageHeight, -1, 0, format, 0, alpha ? 1 : 0, 0,
                         nullptr) != 0)
            return;
        const ColorFormat* pixelFormat = data_->Image.Base->PixelFormat;
        for (int y = 0; y < imageHeight; ++y)
            for (int x = 0; x < imageWidth; ++x) {
                // Every fifth pixel is the transparent colour (0); the rest
                // vary in every channel.
                uint32_t value = 0;
                if ((x + 2 * y) % 5 != 0) {
                    if (format == MEMIMG_FORMAT_MASK8)
                        value = static_cast<uint32_t>((x * 37 + y * 11) & 0xFF);
                    else
                        value = PackColorValue(pixelFormat, 40 + x * 13 % 200, 30 + y * 17 % 220,
                                               (x * y * 7) % 256, 255);
                }
                Set(data_->Image, x, y, value);
            }
        dataHandle_ = SurfaceDatas.Insert(SurfaceDatas.FreeSlot(), data_);
        piece_ = new Surface2DRecord{};
        piece_->SurfaceX = static_cast<int16_t>(cutX);
        piece_->SurfaceY = static_cast<int16_t>(cutY);
        piece_->PieceWidth = static_cast<int16_t>(width);
        piece_->PieceHeight = static_cast<int16_t>(height);
        piece_->SurfaceDataHandle = dataHandle_;
        pieceHandle_ = Surface2Ds.Insert(Surface2Ds.FreeSlot(), piece_);
        graph_ = new GraphRecord{};
        graph_->Width = width;
        graph_->Height = height;
        graph_->PieceCount = 1;
        graph_->PieceHandles[0] = pieceHandle_;
        graph_->MovieHandle = -1;
        handle_ = GraphTable.Insert(GraphTable.FreeSlot(), graph_);
        graph_->Handle = handle_;
        piece_->GraphHandle = handle_;
    }
    ~TestGraph() {
        if (graph_) GraphTable.Remove(GetResourceHandleSlot(handle_));
        if (piece_) Surface2Ds.Remove(GetResourceHandleSlot(pieceHandle_));
        if (dataHandle_ != -1) SurfaceDatas.Remove(GetResourceHandleSlot(dataHandle_));
        delete graph_;
        delete piece_;
        if (IsMemImgValid(&data_->Image)) ReleaseMemImg(&data_->Image);
        delete data_;
    }
    TestGraph(const TestGraph&) = delete;
    TestGraph& operator=(const TestGraph&) = delete;

    int Handle() const { return handle_; }
    GraphRecord* Record() const { return graph_; }
    // The graph's own pixels (a view of its rectangle); release it after use.
    MEMIMG View() const {
        MEMIMG view{};
        DeriveMemImg(&view, &data_->Image, piece_->SurfaceX, piece_->SurfaceY, piece_->PieceWidth,
                     piece_->PieceHeight);
        return view;
    }
    MEMIMG* Image() const { return &data_->Image; }

    static void Set(MEMIMG& image, int x, int y, uint32_t value) {
        const int bytes = MemImgBytesPerPixel(image.Base);
        uint8_t* p = image.Pixels + static_cast<ptrdiff_t>(y) * image.Base->Pitch + x * bytes;
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    }

private:
    SurfaceDataRecord* data_ = nullptr;
    Surface2DRecord* piece_ = nullptr;
    GraphRecord* graph_ = nullptr;
    int dataHandle_ = -1, pieceHandle_ = -1, handle_ = -1;
};

}  // namespace screen_test
