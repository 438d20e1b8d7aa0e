// The rasterizer: coverage of triangles, lines and points, attribute
// interpolation, and the per-pixel work (texture sampling, the texture
// stages, colour key, alpha test, depth test and the frame-buffer blend).
#include "platform/d3d_raster.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/d3d.h"

namespace platform_d3d {

namespace {

// Snapped positions carry 8 fraction bits; larger co-ordinates are clipped
// first, so that the edge arithmetic stays inside 64 bits.
constexpr int kSubBits = 8;
// Snapped positions are in 1/256 pixel.
constexpr double kSub = 1 << kSubBits;
// Corners beyond ±2^20 pixels go through the guard-band clip; at 2^20 pixels a snapped co-ordinate
// is 2^28.
constexpr double kGuard = 1 << 20;

// Rounds towards negative infinity for b > 0: FloorDiv(-1, 256) is -1, where plain division gives
// 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// CeilDiv(-1, 256) is 0 and CeilDiv(257, 256) is 2.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// A double as fixed point with 16 fraction bits; out-of-range and non-finite
// values are clamped, so no conversion is undefined.
int64_t Fixed16(double value) {
    // 2^46 scaled by 2^16 is 2^62, which fits in int64.
    constexpr double kLimit = 70368744177664.0;  // 2^46
    // The negated comparisons also catch NaN, which fails both and ends at -kLimit.
    if (!(value > -kLimit)) value = -kLimit;
    if (!(value < kLimit)) value = kLimit;
    // Rounds half up, so 1.5 becomes 98304.
    return static_cast<int64_t>(std::floor(value * 65536.0 + 0.5));
}

// The interpolated quantities of a vertex, in the units the spans use.
enum : int {
    // Attribute array layout: depth, four diffuse, four specular, then one u per stage and one v
    // per stage.
    kAttrZ = 0,
    kAttrDiffuse = 1,   // 4: red, green, blue, alpha
    kAttrSpecular = 5,  // 4
    kAttrU = 9,         // one per stage
    kAttrV = 9 + kRasterStages,
    kAttrCount = 9 + 2 * kRasterStages,
};

}  // namespace

// A corner of a triangle: its position and interpolated quantities.
struct RasterCorner {
    // Screen position in pixels, plus the attributes indexed by the kAttr values.
    double x, y;
    double a[kAttrCount];
};
using Attr = RasterCorner;

// ------------------------------------------------------------------ plan

RasterPipeline::RasterPipeline(const RasterState& state, const RasterImage& target, const RasterDepth* depth)
    : state_(state), target_(target), depth_(depth) {
    // The drawable rectangle is the clip rectangle inside the target, and inside the depth buffer
    // when there is one. Right and bottom are exclusive, since the pixel loops compare with <.
    clipLeft_ = std::max(state.clipLeft, target.left);
    clipTop_ = std::max(state.clipTop, target.top);
    clipRight_ = std::min(state.clipRight, target.right);
    clipBottom_ = std::min(state.clipBottom, target.bottom);
    if (depth_) {
        clipLeft_ = std::max(clipLeft_, depth_->left);
        clipTop_ = std::max(clipTop_, depth_->top);
        clipRight_ = std::min(clipRight_, depth_->right);
        clipBottom_ = std::min(clipBottom_, depth_->bottom);
    }
    RasterPlan& p = plan_;
    // Stages run up to the first one whose colour operation is disabled.
    while (p.stageCount < kRasterStages && state.stages[p.stageCount].colorOp != D3DTOP_DISABLE)
        ++p.stageCount;
    auto references = [](uint32_t arg, uint32_t what) { return (arg & D3DTA_SELECTMASK) == what; };
    for (int i = 0; i < p.stageCount; ++i) {
        const RasterStage& s = state.stages[i];
        const bool alphaOn = s.alphaOp != D3DTOP_DISABLE;
        auto uses = [&](uint32_t what) {
            return references(s.colorArg1, what) || references(s.colorArg2, what) ||
                   (alphaOn && (references(s.alphaArg1, what) || references(s.alphaArg2, what)));
        };
        // The texture-alpha blend operations read the texel even when no argument names the
        // texture.
        const bool texOp = s.colorOp == D3DTOP_BLENDTEXTUREALPHA || s.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
                           s.alphaOp == D3DTOP_BLENDTEXTUREALPHA || s.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
        // A stage samples only when it has a texture whose pixels exist.
        p.sampled[i] = s.texture && s.texture->pixels && (uses(D3DTA_TEXTURE) || texOp);
        if (uses(D3DTA_SPECULAR)) p.usesSpecular = true;
        if (p.sampled[i] && state.colorKey && s.texture->keyed) p.keyed = true;
    }
    if (state.specular) p.usesSpecular = true;
    p.usesDiffuse = true;
    p.zTest = depth_ && state.zEnable;
    p.zWrite = depth_ && state.zEnable && state.zWrite;
    auto readsDestFactor = [](uint32_t f) {
        return f == D3DBLEND_DESTCOLOR || f == D3DBLEND_INVDESTCOLOR || f == D3DBLEND_DESTALPHA ||
               f == D3DBLEND_INVDESTALPHA;
    };
    // The destination is read when blending, if the destination factor isn't zero or the source
    // factor reads the destination.
    p.readsDest = state.blend && (state.destBlend != D3DBLEND_ZERO || readsDestFactor(state.srcBlend));
    // A destination factor of ONE sends Blend down its additive path.
    p.additive = state.blend && state.destBlend == D3DBLEND_ONE;
}

// ------------------------------------------------------------- triangles

namespace {

void MakeAttr(const RasterState& state, const RasterPlan& plan, const RasterVertex& v, Attr* out) {
    out->x = v.x;
    out->y = v.y;
    double* a = out->a;
    // Depth z in 0..1 becomes 0..65535, the 16-bit depth scale.
    a[kAttrZ] = double(v.z) * 65535.0;
    for (int c = 0; c < 4; ++c) {
        // Finds channel c's byte in a packed ARGB colour: red at 16, green at 8, blue at 0 and
        // alpha at 24.
        const int shift = c == 3 ? 24 : 16 - 8 * c;
        a[kAttrDiffuse + c] = double((v.diffuse >> shift) & 0xFF);
        a[kAttrSpecular + c] = double((v.specular >> shift) & 0xFF);
    }
    for (int i = 0; i < kRasterStages; ++i) {
        a[kAttrU + i] = a[kAttrV + i] = 0;
        if (!plan.sampled[i]) continue;
        const RasterStage& s = state.stages[i];
        // The low 16 bits pick the coordinate set; an out-of-range set leaves the stage's
        // coordinates at 0.
        const uint32_t set = s.texCoordIndex & 0xFFFF;
        if (set >= kRasterTexCoordSets) continue;
        // Coordinates are scaled to texels, so 0.5 on a 64-texel texture becomes 32.
        a[kAttrU + i] = double(v.u[set]) * s.texture->width;
        a[kAttrV + i] = double(v.v[set]) * s.texture->height;
    }
}

bool IsLinear(uint32_t filter, bool magnify) {
    // Magnification filters linearly unless it is set to point; minification does so only for
    // linear or anisotropic.
    if (magnify) return filter != D3DTFG_POINT;
    return filter == D3DTFN_LINEAR || filter == D3DTFN_ANISOTROPIC;
}

// Which attributes the spans interpolate: depth for a depth test or write,
// colours when Gouraud-shaded, texture positions of sampled stages.
int ActiveAttributes(const RasterState& state, const RasterPlan& plan, int* list) {
    // Fills list with at most kAttrCount indices and returns how many it wrote.
    int n = 0;
    if (plan.zTest || plan.zWrite) list[n++] = kAttrZ;
    // Flat shading leaves colours to StoreFlatColours, so they are not interpolated.
    if (state.gouraud) {
        for (int c = 0; c < 4; ++c) list[n++] = kAttrDiffuse + c;
        if (plan.usesSpecular)
            for (int c = 0; c < 4; ++c) list[n++] = kAttrSpecular + c;
    }
    for (int i = 0; i < kRasterStages; ++i) {
        if (!plan.sampled[i]) continue;
        list[n++] = kAttrU + i;
        list[n++] = kAttrV + i;
    }
    return n;
}

// Stores attribute k's start value and step into the span.
void StoreAttribute(RasterSpan& span, int k, double value, double step) {
    if (k == kAttrZ) {
        span.z = Fixed16(value);
        span.dz = Fixed16(step);
    } else if (k < kAttrSpecular) {
        // Colours are clamped to -1..256 and their steps to ±512 before conversion, so both fit in
        // int32 as 16.16.
        span.diffuse[k - kAttrDiffuse] = int32_t(Fixed16(std::clamp(value, -1.0, 256.0)));
        span.dDiffuse[k - kAttrDiffuse] = int32_t(Fixed16(std::clamp(step, -512.0, 512.0)));
    } else if (k < kAttrU) {
        span.specular[k - kAttrSpecular] = int32_t(Fixed16(std::clamp(value, -1.0, 256.0)));
        span.dSpecular[k - kAttrSpecular] = int32_t(Fixed16(std::clamp(step, -512.0, 512.0)));
    } else if (k < kAttrV) {
        span.u[k - kAttrU] = Fixed16(value);
        span.du[k - kAttrU] = Fixed16(step);
    } else {
        span.v[k - kAttrV] = Fixed16(value);
        span.dv[k - kAttrV] = Fixed16(step);
    }
}

// Flat shading: the colours of one vertex over the whole primitive.
void StoreFlatColours(RasterSpan& span, const RasterVertex& flat) {
    for (int c = 0; c < 4; ++c) {
        const int shift = c == 3 ? 24 : 16 - 8 * c;
        // Stores 8-bit channels as 16.16 with no step, so every pixel gets the same colour.
        span.diffuse[c] = int32_t((flat.diffuse >> shift) & 0xFF) << 16;
        span.specular[c] = int32_t((flat.specular >> shift) & 0xFF) << 16;
        span.dDiffuse[c] = span.dSpecular[c] = 0;
    }
}

// One clip plane of the guard band: keep the side where sign * (coord -
// bound) <= 0.
void ClipPolygon(std::vector<Attr>& poly, bool xAxis, double bound, double sign) {
    // Keeps each vertex on the inside, boundary included, and inserts the crossing point wherever
    // an edge changes side. Attributes are interpolated at the same t.
    std::vector<Attr> out;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const Attr& a = poly[i];
        const Attr& b = poly[(i + 1) % n];
        const double da = sign * ((xAxis ? a.x : a.y) - bound);
        const double db = sign * ((xAxis ? b.x : b.y) - bound);
        if (da <= 0) out.push_back(a);
        if ((da <= 0) != (db <= 0)) {
            // da and db lie on different sides here, so da - db is not zero and t falls in 0..1.
            const double t = da / (da - db);
            Attr m;
            m.x = a.x + (b.x - a.x) * t;
            m.y = a.y + (b.y - a.y) * t;
            for (int k = 0; k < kAttrCount; ++k) m.a[k] = a.a[k] + (b.a[k] - a.a[k]) * t;
            out.push_back(m);
        }
    }
    // The result may be empty, and then no triangle is drawn.
    poly.swap(out);
}

}  // namespace

void RasterPipeline::Triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                              const RasterVertex& flat) {
    // An empty drawable rectangle draws nothing.
    if (clipLeft_ >= clipRight_ || clipTop_ >= clipBottom_) return;
    const RasterVertex* v[3] = {&a, &b, &c};
    bool inside = true;
    for (const RasterVertex* p : v) {
        // A non-finite position drops the whole triangle.
        if (!std::isfinite(p->x) || !std::isfinite(p->y)) return;
        if (std::fabs(p->x) > kGuard || std::fabs(p->y) > kGuard) inside = false;
    }
    Attr attrs[3];
    for (int i = 0; i < 3; ++i) MakeAttr(state_, plan_, *v[i], &attrs[i]);
    if (inside) {
        const Attr* t[3] = {&attrs[0], &attrs[1], &attrs[2]};
        DrawClippedTriangle(t, flat);
        return;
    }
    // Far-away corners: cut the triangle at a band around the clip
    // rectangle and draw the pieces as a fan.
    std::vector<Attr> poly(attrs, attrs + 3);
    // The band lies two pixels outside the clip rectangle, so the span loop, not the cut, decides
    // which pixels at the edges are drawn.
    ClipPolygon(poly, true, clipLeft_ - 2.0, -1.0);
    ClipPolygon(poly, true, clipRight_ + 2.0, 1.0);
    ClipPolygon(poly, false, clipTop_ - 2.0, -1.0);
    ClipPolygon(poly, false, clipBottom_ + 2.0, 1.0);
    // Fans from poly[0]: n corners give n - 2 triangles, and none when fewer than 3 remain.
    for (size_t i = 1; i + 1 < poly.size(); ++i) {
        const Attr* t[3] = {&poly[0], &poly[i], &poly[i + 1]};
        DrawClippedTriangle(t, flat);
    }
}

void RasterPipeline::DrawClippedTriangle(const RasterCorner* const corners[3], const RasterVertex& flat) {
    const Attr* v[3] = {corners[0], corners[1], corners[2]};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        // Snaps to the nearest 1/256 pixel.
        X[i] = static_cast<int64_t>(std::floor(v[i]->x * kSub + 0.5));
        Y[i] = static_cast<int64_t>(std::floor(v[i]->y * kSub + 0.5));
    }
    // Twice the signed area in snapped units squared; zero means a degenerate triangle, which
    // draws nothing.
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    // Positive area: clockwise on the screen (y grows downward).
    if (state_.cull == D3DCULL_CW && area > 0) return;
    if (state_.cull == D3DCULL_CCW && area < 0) return;
    // Reorders the corners to positive area, so every edge test below uses one orientation.
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    // Rows whose centres can lie inside.
    const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    // Pixel rows sit at integer y. A minY of 589 (2.3 px) gives a first row of 3, and a maxY of
    // 1280 (5.0 px) gives FloorDiv 5 and an end of 6; both are then limited to the clip rows.
    const int64_t rowBegin = std::max<int64_t>(CeilDiv(minY, 1 << kSubBits), clipTop_);
    const int64_t rowEnd = std::min<int64_t>(FloorDiv(maxY, 1 << kSubBits) + 1, clipBottom_);
    if (rowBegin >= rowEnd) return;

    // Edge a -> b keeps the centres P with E(P) = (Xb - Xa)(Py - Ya) -
    // (Yb - Ya)(Px - Xa) >= bias: 0 on a top or left edge, 1 elsewhere.
    struct Edge {
        int64_t xa, ya, dx, dy;
        int64_t bias;
    } edges[3];
    for (int i = 0; i < 3; ++i) {
        const int a = i, b = (i + 1) % 3;
        Edge& e = edges[i];
        e.xa = X[a], e.ya = Y[a], e.dx = X[b] - X[a], e.dy = Y[b] - Y[a];
        // Top-left rule: an edge going up, or a horizontal edge going right, keeps centres that
        // lie exactly on it. Elsewhere E must be at least 1, so a pixel on an edge shared by two
        // triangles is drawn only once.
        const bool topLeft = e.dy < 0 || (e.dy == 0 && e.dx > 0);
        e.bias = topLeft ? 0 : 1;
    }

    // Attribute planes over the snapped corners.
    const double x0 = double(X[0]) / kSub, y0 = double(Y[0]) / kSub;
    const double x1 = double(X[1]) / kSub - x0, y1 = double(Y[1]) / kSub - y0;
    const double x2 = double(X[2]) / kSub - x0, y2 = double(Y[2]) / kSub - y0;
    // det is the area above divided by 65,536, so it is not zero.
    const double det = x1 * y2 - x2 * y1;
    int list[kAttrCount];
    const int count = ActiveAttributes(state_, plan_, list);
    double base[kAttrCount], ddx[kAttrCount], ddy[kAttrCount];
    for (int j = 0; j < count; ++j) {
        const int k = list[j];
        // Solves f = base + ddx * x + ddy * y through the three snapped corners, working relative
        // to corner 0.
        const double f0 = v[0]->a[k], f1 = v[1]->a[k] - f0, f2 = v[2]->a[k] - f0;
        ddx[k] = (f1 * y2 - f2 * y1) / det;
        ddy[k] = (f2 * x1 - f1 * x2) / det;
        base[k] = f0 - ddx[k] * x0 - ddy[k] * y0;
    }
    RasterSpan span;
    if (!state_.gouraud) StoreFlatColours(span, flat);
    // Texels per pixel decide between the magnification and minification
    // filters.
    for (int i = 0; i < kRasterStages; ++i) {
        if (!plan_.sampled[i]) continue;
        const RasterStage& s = state_.stages[i];
        // Texels moved per pixel step in x and in y. A NaN length counts as magnifying, because
        // the comparison fails.
        const double du = std::hypot(ddx[kAttrU + i], ddx[kAttrV + i]);
        const double dv = std::hypot(ddy[kAttrU + i], ddy[kAttrV + i]);
        const bool magnify = !(std::max(du, dv) > 1.0);
        span.linear[i] = IsLinear(magnify ? s.magFilter : s.minFilter, magnify);
    }

    for (int64_t py = rowBegin; py < rowEnd; ++py) {
        // lo and hi are inclusive column bounds that start at the clip rectangle.
        int64_t lo = clipLeft_, hi = int64_t(clipRight_) - 1;
        const int64_t pyFixed = py << kSubBits;
        for (const Edge& e : edges) {
            // E at column x is c - k * x, because Px is x << 8.
            const int64_t c = e.dx * (pyFixed - e.ya) + e.dy * e.xa;
            const int64_t k = e.dy << kSubBits;
            if (k == 0) {
                // A horizontal edge keeps either the whole row or none of it.
                if (c < e.bias) lo = hi + 1;
            } else if (k > 0) {
                // A downward edge bounds the right side: c - k * x >= bias gives x <= floor((c -
                // bias) / k).
                hi = std::min(hi, FloorDiv(c - e.bias, k));
            } else {
                // An upward edge bounds the left side: x >= ceil((bias - c) / -k).
                lo = std::max(lo, CeilDiv(e.bias - c, -k));
            }
        }
        if (lo > hi) continue;
        for (int j = 0; j < count; ++j) {
            const int k = list[j];
            // Each span starts at the plane's value at its first pixel and steps by ddx per pixel.
            StoreAttribute(span, k, base[k] + ddx[k] * double(lo) + ddy[k] * double(py), ddx[k]);
        }
        // The span end is exclusive, hence hi + 1.
        ShadeSpan(int(py), int(lo), int(hi + 1), span);
    }
}

// ----------------------------------------------------------- lines, points

namespace {

void LerpAttr(const Attr& a, const Attr& b, double t, Attr* out) {
    out->x = a.x + (b.x - a.x) * t;
    out->y = a.y + (b.y - a.y) * t;
    for (int k = 0; k < kAttrCount; ++k) out->a[k] = a.a[k] + (b.a[k] - a.a[k]) * t;
}

}  // namespace

void RasterPipeline::Line(const RasterVertex& a, const RasterVertex& b, const RasterVertex& flat) {
    if (clipLeft_ >= clipRight_ || clipTop_ >= clipBottom_) return;
    for (const RasterVertex* p : {&a, &b})
        if (!std::isfinite(p->x) || !std::isfinite(p->y)) return;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    // A zero-length line draws nothing.
    if (dx == 0 && dy == 0) return;
    Attr ea, eb;
    MakeAttr(state_, plan_, a, &ea);
    MakeAttr(state_, plan_, b, &eb);
    // Steps one pixel at a time along the longer axis and rounds the other axis.
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const double major0 = xMajor ? a.x : a.y, major1 = xMajor ? b.x : b.y;
    const double delta = major1 - major0;
    // The pixels whose centres the line leaves behind: from the one the
    // first end lies on up to, but not including, the one the second end
    // lies on.
    int64_t first, last, step;
    // With major0 = 2.3 and major1 = 5.5, first = floor(1.8) + 1 = 2 and last = floor(5.0) = 5.
    if (delta > 0) {
        first = int64_t(std::floor(major0 - 0.5)) + 1;
        last = int64_t(std::floor(major1 - 0.5));
        step = 1;
    } else {
        // The mirror of the rising case, for lines that run towards smaller co-ordinates.
        first = int64_t(std::ceil(major0 + 0.5)) - 1;
        last = int64_t(std::ceil(major1 + 0.5));
        step = -1;
    }
    const int64_t lowClip = xMajor ? clipLeft_ : clipTop_, highClip = (xMajor ? clipRight_ : clipBottom_) - 1;
    if (step > 0) {
        first = std::max(first, lowClip);
        last = std::min(last, highClip);
        // Clips along the major axis here; the minor axis is checked per pixel.
        if (first > last) return;
    } else {
        first = std::min(first, highClip);
        last = std::max(last, lowClip);
        // When descending, first must not lie below last.
        if (first < last) return;
    }
    RasterSpan span;
    if (!state_.gouraud) StoreFlatColours(span, flat);
    // Lines and points always use the magnification filter.
    for (int i = 0; i < kRasterStages; ++i)
        if (plan_.sampled[i]) span.linear[i] = IsLinear(state_.stages[i].magFilter, true);
    int list[kAttrCount];
    const int count = ActiveAttributes(state_, plan_, list);
    for (int64_t m = first;; m += step) {
        // t is taken at the pixel's major co-ordinate, so it can fall a little outside 0..1 at the
        // ends. With major0 = 2.3, the first pixel 2 gets a negative t and extrapolated
        // attributes.
        const double t = (double(m) - major0) / delta;
        Attr at;
        LerpAttr(ea, eb, t, &at);
        const double minor = xMajor ? at.y : at.x;
        const int64_t n = int64_t(std::floor(minor + 0.5));
        const int64_t px = xMajor ? m : n, py = xMajor ? n : m;
        if (px >= clipLeft_ && px < clipRight_ && py >= clipTop_ && py < clipBottom_) {
            // Each span is one pixel with step 0, carrying the attributes interpolated at that
            // pixel.
            for (int j = 0; j < count; ++j) StoreAttribute(span, list[j], at.a[list[j]], 0.0);
            ShadeSpan(int(py), int(px), int(px) + 1, span);
        }
        // Covers first..last inclusive, stepping in either direction.
        if (m == last) break;
    }
}

void RasterPipeline::Point(const RasterVertex& v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return;
    // Rounds to the nearest pixel.
    const double fx = std::floor(double(v.x) + 0.5), fy = std::floor(double(v.y) + 0.5);
    if (fx < clipLeft_ || fx >= clipRight_ || fy < clipTop_ || fy >= clipBottom_) return;
    Attr at;
    MakeAttr(state_, plan_, v, &at);
    RasterSpan span;
    // Points always take their own vertex colours; under Gouraud shading, the interpolated colours
    // stored below hold the same values.
    StoreFlatColours(span, v);
    for (int i = 0; i < kRasterStages; ++i)
        if (plan_.sampled[i]) span.linear[i] = IsLinear(state_.stages[i].magFilter, true);
    int list[kAttrCount];
    const int count = ActiveAttributes(state_, plan_, list);
    for (int j = 0; j < count; ++j) StoreAttribute(span, list[j], at.a[list[j]], 0.0);
    ShadeSpan(int(fy), int(fx), int(fx) + 1, span);
}

// ------------------------------------------------------------------ clear

void RasterClear(const RasterState& state, const RasterImage* target, uint32_t argb, const RasterDepth* depth,
                 float z) {
    if (target) {
        // Clears the clip rectangle within the image.
        const int left = std::max(state.clipLeft, target->left),
                  right = std::min(state.clipRight, target->right);
        const int top = std::max(state.clipTop, target->top),
                  bottom = std::min(state.clipBottom, target->bottom);
        // One encoded value fills every pixel.
        const uint32_t raw = EncodeColor(target->format, argb);
        const int bytes = target->format.bytes;
        for (int y = top; y < bottom; ++y) {
            uint8_t* row = target->pixels + (y - target->top) * target->pitch;
            for (int x = left; x < right; ++x) WriteRaw(row + (x - target->left) * bytes, bytes, raw);
        }
    }
    if (depth) {
        const int left = std::max(state.clipLeft, depth->left),
                  right = std::min(state.clipRight, depth->right);
        const int top = std::max(state.clipTop, depth->top),
                  bottom = std::min(state.clipBottom, depth->bottom);
        // z is clamped to 0..1 and rounded on the 16-bit scale: 0.5 gives 32767.5, which rounds to
        // 32768.
        const double scaled = std::clamp(double(z), 0.0, 1.0) * 65535.0;
        const uint32_t value = uint32_t(std::floor(scaled + 0.5));
        for (int y = top; y < bottom; ++y) {
            uint8_t* row = depth->pixels + (y - depth->top) * depth->pitch;
            for (int x = left; x < right; ++x) WriteRaw(row + (x - depth->left) * 2, 2, value);
        }
    }
}

}  // namespace platform_d3d
