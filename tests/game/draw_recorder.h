// Records what a game frame asks the engine to draw, with the blend state
// and brightness in force at each call, while passing every call on to the
// table it was installed over. A picture test reads the record to know which
// later draws can reach a pixel; the frame benchmark replays it straight onto
// a software image.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "game/engine_calls.h"

namespace game_test {

struct RecordedDraw {
    enum Kind { GRAPH, ROTATED, LINE, CIRCLE, TEXT } kind = GRAPH;
    int x = 0, y = 0;    // GRAPH: top-left; ROTATED: pivot on screen; LINE: start; CIRCLE: centre; TEXT
    int x2 = 0, y2 = 0;  // LINE: end; ROTATED: the pivot in the image
    int graph = -1;      // GRAPH, ROTATED
    int flag = 0;        // GRAPH, ROTATED: transparency; LINE: thickness; CIRCLE: fill
    int radius = 0;      // CIRCLE
    double scale = 1, angle = 0;  // ROTATED
    unsigned colour = 0;          // LINE, CIRCLE, TEXT (MakeColorCode's value)
    std::string text;             // TEXT, formatted
    int blendMode = 0, blendParam = 255, bright = 0xFFFFFF;
};

struct DrawRecorder {
    std::vector<RecordedDraw> draws;
    bool recording = false;
    int blendMode = 0, blendParam = 255, bright = 0xFFFFFF;

    // Wraps table's drawing calls; they go on to the calls table had.
    void Install(EngineCalls& table) {
        Current() = this;
        Forward() = table;
        table.SetDrawBlendState = [](int mode, int parameter) {
            Current()->blendMode = mode, Current()->blendParam = parameter;
            return Forward().SetDrawBlendState(mode, parameter);
        };
        table.SetDrawBrightnessRGB = [](int r, int g, int b) {
            Current()->bright = (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
            return Forward().SetDrawBrightnessRGB(r, g, b);
        };
        table.DrawGraphAt = [](int x, int y, int graph, int transparent) {
            RecordedDraw d;
            d.kind = RecordedDraw::GRAPH;
            d.x = x, d.y = y, d.graph = graph, d.flag = transparent;
            Current()->Add(d);
            return Forward().DrawGraphAt(x, y, graph, transparent);
        };
        table.DrawGraphRotatedAroundPivot = [](int x, int y, int pivotX, int pivotY, double scale,
                                               double angle, int graph, int transparent, int turn) {
            RecordedDraw d;
            d.kind = RecordedDraw::ROTATED;
            d.x = x, d.y = y, d.x2 = pivotX, d.y2 = pivotY, d.scale = scale, d.angle = angle, d.graph = graph;
            d.flag = transparent;
            Current()->Add(d);
            return Forward().DrawGraphRotatedAroundPivot(x, y, pivotX, pivotY, scale, angle, graph,
                                                         transparent, turn);
        };
        table.DrawLineSegment = [](int x1, int y1, int x2, int y2, unsigned colour, int thickness) {
            RecordedDraw d;
            d.kind = RecordedDraw::LINE;
            d.x = x1, d.y = y1, d.x2 = x2, d.y2 = y2, d.colour = colour, d.flag = thickness;
            Current()->Add(d);
            return Forward().DrawLineSegment(x1, y1, x2, y2, colour, thickness);
        };
        table.DrawCircleShape = [](int x, int y, int radius, unsigned colour, int fill) {
            RecordedDraw d;
            d.kind = RecordedDraw::CIRCLE;
            d.x = x, d.y = y, d.radius = radius, d.colour = colour, d.flag = fill;
            Current()->Add(d);
            return Forward().DrawCircleShape(x, y, radius, colour, fill);
        };
        table.DrawFormattedText = Text;
    }

    void Add(RecordedDraw d) {
        if (!recording) return;
        d.blendMode = blendMode, d.blendParam = blendParam, d.bright = bright;
        draws.push_back(d);
    }

private:
    static DrawRecorder*& Current() {
        static DrawRecorder* current = nullptr;
        return current;
    }
    static EngineCalls& Forward() {
        static EngineCalls forward{};
        return forward;
    }
    __attribute__((format(printf, 4, 5))) static int Text(int x, int y, unsigned colour, const char* format,
                                                          ...) {
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        RecordedDraw d;
        d.kind = RecordedDraw::TEXT;
        d.x = x, d.y = y, d.colour = colour, d.text = text;
        Current()->Add(d);
        return Forward().DrawFormattedText(x, y, colour, "%s", text);
    }
};

}  // namespace game_test
