// A font system started in software rendering (no DirectDraw needed), with a
// fresh log, and images to draw into.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "font/font.h"
#include "font/font_render.h"
#include "font/glyph_cache.h"
#include "font/text_draw.h"
#include "graphics/draw2d/draw_state.h"
#include "graphics/screen/screen.h"
#include "graphics/screen/screen_state.h"
#include "softrender/kernels/blend_tables.h"
#include "softrender/test_images.h"
#include "software_screen.h"
#include "system/log_fixture.h"
#include "system/services/handle.h"

class FontTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        UseSoftwareScreenMode(640, 480, 32);
        SetDrawBlendState(MORVEL_BLEND_NONE, 255);
        SetDrawBrightnessRGB(255, 255, 255);
        SetDrawAreaWithin(0, 0, 640, 480, 640, 480);
        BuildMemImgBlendTables();
        StartupFontSystem();
    }
    void TearDown() override {
        UseSoftwareScreen(nullptr);
        for (int slot = 0; slot < FONT_HANDLE_MAX; ++slot) {
            if (FontSystem.Fonts[slot])
                DeleteFontHandle(
                    MakeResourceHandle(HANDLETYPE_FONT, FontSystem.Fonts[slot]->CheckCode, slot));
        }
        FontSystem.Standard.Handle = -1;
        FontSystem.Standard.CacheCharCount = 0;
        UseSoftwareScreenMode(640, 480, 32);
        LogTest::TearDown();
    }
    // The log without its time prefixes.
    std::string LogLines() const {
        std::string log = ReadLog(), out;
        bool lineStart = true;
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (lineStart) {
                while (i < log.size() && log[i] != ':') ++i;
                lineStart = false;
                continue;
            }
            out += log[i];
            if (log[i] == '\n') lineStart = true;
        }
        return out;
    }
    static FontHandleData* Data(int handle) { return GetFontHandleData(handle); }
    // Text goes to the graphics core's 2D target; here the image stands for
    // the software screen the engine renders to (null: none).
    static void UseSoftwareScreen(MEMIMG* image) {
        Screen.SoftwareDrawMode = Screen.GdiOutputMode = image ? 1 : 0;
        Screen.DrawTargetImage = image;
    }
};

// Shift-JIS texts written as bytes, since the suite compiles narrow literals
// to Shift-JIS anyway and the bytes are what is being tested.
namespace sjis {
constexpr const char* kHyouji = "\x95\x5C\x8E\xA6";                // 表示: 0x5C trail byte
constexpr const char* kKana = "\x82\xA0\x82\xA2\x82\xA4\x83\x4A";  // あいうカ
constexpr const char* kKanji = "\x93\xFA\x96\x7B\x8C\xEA";         // 日本語
constexpr const char* kIdeographicSpace = "\x81\x40";
}  // namespace sjis
