// The rasterizer: coverage of triangles, lines and points, attribute
// interpolation, and the per-pixel work (texture sampling, the texture
// stages, colour key, alpha test, depth test and the frame-buffer blend).
#include "platform/d3d/d3d_raster.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/d3d/d3d.h"
#include "platform/d3d/d3d_fast.h"

namespace platform_d3d {

namespace {

// Snapped positions carry 8 fraction bits; larger co-ordinates are clipped
// first, so that the edge arithmetic stays inside 64 bits.
constexpr int kSubBits = 8;
constexpr double kSub = 1 << kSubBits;
constexpr double kGuard = 1 << 20;

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// FloorDiv(n + i step, k) for i = 0, 1, 2 ... (k > 0), one step at a time
// without a division: the quotient and the remainder (0 <= r < k) move by
// those of step, and a remainder that reaches k carries.
struct RowQuotient {
    int64_t quotient = 0, remainder = 0, k = 1, stepQuotient = 0, stepRemainder = 0;
    RowQuotient() = default;
    RowQuotient(int64_t n, int64_t step, int64_t divisor) : k(divisor) {
        quotient = FloorDiv(n, k), remainder = n - quotient * k;
        stepQuotient = FloorDiv(step, k), stepRemainder = step - stepQuotient * k;
    }
    void Next() {
        remainder += stepRemainder;
        const int64_t carry = remainder >= k;  // without a branch: it goes either way row by row
        quotient += stepQuotient + carry;
        remainder -= k & -carry;
    }
};

// A double as fixed point with 16 fraction bits; out-of-range and non-finite
// values are clamped, so no conversion is undefined.
int64_t Fixed16(double value) {
    constexpr double kLimit = 70368744177664.0;  // 2^46
    if (!(value > -kLimit)) value = -kLimit;
    if (!(value < kLimit)) value = kLimit;
    const double scaled = value * 65536.0 + 0.5;
    const int64_t whole = static_cast<int64_t>(scaled);  // toward zero
    return double(whole) > scaled ? whole - 1 : whole;
}

// The interpolated quantities of a vertex, in the units the spans use.
enum : int {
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
    double x, y;
    double a[kAttrCount];
};
using Attr = RasterCorner;

// ------------------------------------------------------------------ plan

RasterPipeline::RasterPipeline(const RasterState& state, const RasterImage& target, const RasterDepth* depth)
    : state_(state), target_(target), depth_(depth) {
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
        const bool texOp = s.colorOp == D3DTOP_BLENDTEXTUREALPHA || s.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
                           s.alphaOp == D3DTOP_BLENDTEXTUREALPHA || s.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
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
    p.readsDest = state.blend && (state.destBlend != D3DBLEND_ZERO || readsDestFactor(state.srcBlend));
    p.additive = state.blend && state.destBlend == D3DBLEND_ONE;
    if (state.generalOnly) return;
    MakeFastShade(state, plan_, target, &fast_);
    bool sampled = false;
    for (int i = 0; i < p.stageCount; ++i) sampled = sampled || p.sampled[i];
    flat_ = !fast_.span && !sampled && !p.zTest && !p.zWrite &&
            target.format.kind == RasterFormat::kXrgb8888 && target.pitch % 4 == 0 &&
            reinterpret_cast<uintptr_t>(target.pixels) % 4 == 0;
}

// ------------------------------------------------------------- triangles

namespace {

void MakeAttr(const RasterState& state, const RasterPlan& plan, const RasterVertex& v, Attr* out) {
    out->x = v.x;
    out->y = v.y;
    double* a = out->a;
    // Only what the spans interpolate (ActiveAttributes) is worked out; the
    // rest is left as the caller had it (clipping and lines, which move
    // every attribute, start from zeros).
    if (plan.zTest || plan.zWrite) a[kAttrZ] = double(v.z) * 65535.0;
    if (state.gouraud) {
        for (int c = 0; c < 4; ++c) {
            const int shift = c == 3 ? 24 : 16 - 8 * c;
            a[kAttrDiffuse + c] = double((v.diffuse >> shift) & 0xFF);
            a[kAttrSpecular + c] = double((v.specular >> shift) & 0xFF);
        }
    }
    for (int i = 0; i < kRasterStages; ++i) {
        if (!plan.sampled[i]) continue;
        a[kAttrU + i] = a[kAttrV + i] = 0;
        const RasterStage& s = state.stages[i];
        const uint32_t set = s.texCoordIndex & 0xFFFF;
        if (set >= kRasterTexCoordSets) continue;
        a[kAttrU + i] = double(v.u[set]) * s.texture->width;
        a[kAttrV + i] = double(v.v[set]) * s.texture->height;
    }
}

bool IsLinear(uint32_t filter, bool magnify) {
    if (magnify) return filter != D3DTFG_POINT;
    return filter == D3DTFN_LINEAR || filter == D3DTFN_ANISOTROPIC;
}

// Which attributes the spans interpolate: depth for a depth test or write,
// colours when Gouraud-shaded, texture positions of sampled stages.
int ActiveAttributes(const RasterState& state, const RasterPlan& plan, int* list) {
    int n = 0;
    if (plan.zTest || plan.zWrite) list[n++] = kAttrZ;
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

// Stores attribute k's value (at the start of a run) or its step per pixel
// into the span.
inline void StoreValue(RasterSpan& span, int k, double value) {
    if (k >= kAttrV)
        span.v[k - kAttrV] = Fixed16(value);
    else if (k >= kAttrU)
        span.u[k - kAttrU] = Fixed16(value);
    else if (k == kAttrZ)
        span.z = Fixed16(value);
    else if (k < kAttrSpecular)
        span.diffuse[k - kAttrDiffuse] = int32_t(Fixed16(std::clamp(value, -1.0, 256.0)));
    else
        span.specular[k - kAttrSpecular] = int32_t(Fixed16(std::clamp(value, -1.0, 256.0)));
}

// The same for a value already in fixed point.
inline void StoreFixed(RasterSpan& span, int k, int64_t value) {
    constexpr int64_t kLow = -65536, kHigh = 256 * 65536;
    if (k >= kAttrV)
        span.v[k - kAttrV] = value;
    else if (k >= kAttrU)
        span.u[k - kAttrU] = value;
    else if (k == kAttrZ)
        span.z = value;
    else if (k < kAttrSpecular)
        span.diffuse[k - kAttrDiffuse] = int32_t(std::clamp(value, kLow, kHigh));
    else
        span.specular[k - kAttrSpecular] = int32_t(std::clamp(value, kLow, kHigh));
}

void StoreStep(RasterSpan& span, int k, double step) {
    if (k >= kAttrV)
        span.dv[k - kAttrV] = Fixed16(step);
    else if (k >= kAttrU)
        span.du[k - kAttrU] = Fixed16(step);
    else if (k == kAttrZ)
        span.dz = Fixed16(step);
    else if (k < kAttrSpecular)
        span.dDiffuse[k - kAttrDiffuse] = int32_t(Fixed16(std::clamp(step, -512.0, 512.0)));
    else
        span.dSpecular[k - kAttrSpecular] = int32_t(Fixed16(std::clamp(step, -512.0, 512.0)));
}

void StoreAttribute(RasterSpan& span, int k, double value, double step) {
    StoreValue(span, k, value);
    StoreStep(span, k, step);
}

// Flat shading: the colours of one vertex over the whole primitive.
void StoreFlatColours(RasterSpan& span, const RasterVertex& flat) {
    for (int c = 0; c < 4; ++c) {
        const int shift = c == 3 ? 24 : 16 - 8 * c;
        span.diffuse[c] = int32_t((flat.diffuse >> shift) & 0xFF) << 16;
        span.specular[c] = int32_t((flat.specular >> shift) & 0xFF) << 16;
        span.dDiffuse[c] = span.dSpecular[c] = 0;
    }
}

// One clip plane of the guard band: keep the side where sign * (coord -
// bound) <= 0.
void ClipPolygon(std::vector<Attr>& poly, bool xAxis, double bound, double sign) {
    std::vector<Attr> out;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const Attr& a = poly[i];
        const Attr& b = poly[(i + 1) % n];
        const double da = sign * ((xAxis ? a.x : a.y) - bound);
        const double db = sign * ((xAxis ? b.x : b.y) - bound);
        if (da <= 0) out.push_back(a);
        if ((da <= 0) != (db <= 0)) {
            const double t = da / (da - db);
            Attr m;
            m.x = a.x + (b.x - a.x) * t;
            m.y = a.y + (b.y - a.y) * t;
            for (int k = 0; k < kAttrCount; ++k) m.a[k] = a.a[k] + (b.a[k] - a.a[k]) * t;
            out.push_back(m);
        }
    }
    poly.swap(out);
}

}  // namespace

void RasterPipeline::Triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                              const RasterVertex& flat) {
    if (clipLeft_ >= clipRight_ || clipTop_ >= clipBottom_) return;
    const RasterVertex* v[3] = {&a, &b, &c};
    bool inside = true;
    for (const RasterVertex* p : v) {
        if (!std::isfinite(p->x) || !std::isfinite(p->y)) return;
        if (std::fabs(p->x) > kGuard || std::fabs(p->y) > kGuard) inside = false;
    }
    Attr attrs[3];
    if (!inside) std::fill_n(&attrs[0], 3, Attr{});
    for (int i = 0; i < 3; ++i) MakeAttr(state_, plan_, *v[i], &attrs[i]);
    if (inside) {
        const Attr* t[3] = {&attrs[0], &attrs[1], &attrs[2]};
        DrawClippedTriangle(t, flat);
        return;
    }
    // Far-away corners: cut the triangle at a band around the clip
    // rectangle and draw the pieces as a fan.
    std::vector<Attr> poly(attrs, attrs + 3);
    ClipPolygon(poly, true, clipLeft_ - 2.0, -1.0);
    ClipPolygon(poly, true, clipRight_ + 2.0, 1.0);
    ClipPolygon(poly, false, clipTop_ - 2.0, -1.0);
    ClipPolygon(poly, false, clipBottom_ + 2.0, 1.0);
    for (size_t i = 1; i + 1 < poly.size(); ++i) {
        const Attr* t[3] = {&poly[0], &poly[i], &poly[i + 1]};
        DrawClippedTriangle(t, flat);
    }
}

namespace {

// A level edge: c (see RowQuotient's use) against its bias, c stepped by
// rowStep from row to row.
struct RowLevel {
    int64_t c, rowStep, bias;
};

// The rows of a triangle, and the columns the clip rectangle leaves.
struct Rows {
    int64_t begin, end, left, right;
};

// Calls row(py, lo, hi) for every row of rows whose span of pixel centres,
// from lo to hi, is not empty: the clip's columns cut by U edges from above,
// L from below and 3 - U - L level edges (their counts fixed, so that the
// bounds stay in registers).
template <int U, int L, class Row>
inline void ForEachSpan(const Rows& rows, const RowQuotient* upperIn, const RowQuotient* lowerIn,
                        const RowLevel* levelIn, Row&& row) {
    constexpr int V = 3 - U - L;
    RowQuotient upper[U], lower[L];
    RowLevel level[V > 0 ? V : 1];
    std::copy_n(upperIn, U, upper);
    std::copy_n(lowerIn, L, lower);
    std::copy_n(levelIn, V, level);
    for (int64_t py = rows.begin; py < rows.end; ++py) {
        int64_t lo = rows.left, hi = rows.right;
        for (RowQuotient& q : upper) hi = std::min(hi, q.quotient), q.Next();
        for (RowQuotient& q : lower) lo = std::max(lo, -q.quotient), q.Next();
        bool empty = false;
        for (int i = 0; i < V; ++i) {
            empty = empty || level[i].c < level[i].bias;
            level[i].c += level[i].rowStep;
        }
        if (lo <= hi && !empty) row(py, lo, hi);
    }
}

// A triangle's corners snapped to 1/256 pixel and turned clockwise on the
// screen (y grows downward); area 0 when there is nothing to draw.
struct Oriented {
    const Attr* v[3];
    int64_t X[3], Y[3];
    int64_t area;
};

Oriented Orient(const Attr* const corners[3], uint32_t cull) {
    Oriented o;
    for (int i = 0; i < 3; ++i) {
        o.v[i] = corners[i];
        o.X[i] = static_cast<int64_t>(std::floor(corners[i]->x * kSub + 0.5));
        o.Y[i] = static_cast<int64_t>(std::floor(corners[i]->y * kSub + 0.5));
    }
    o.area = (o.X[1] - o.X[0]) * (o.Y[2] - o.Y[0]) - (o.X[2] - o.X[0]) * (o.Y[1] - o.Y[0]);
    if ((cull == D3DCULL_CW && o.area > 0) || (cull == D3DCULL_CCW && o.area < 0)) o.area = 0;
    if (o.area < 0) {
        std::swap(o.v[1], o.v[2]);
        std::swap(o.X[1], o.X[2]);
        std::swap(o.Y[1], o.Y[2]);
        o.area = -o.area;
    }
    return o;
}

// Attribute planes over the snapped corners: value = base + ddx px + ddy py.
// The rows of a primitive step through them in fixed point: the first row's
// start is evaluated, every later one moves from the row before by whole
// steps.
struct Planes {
    int list[kAttrCount];
    int count;
    double base[kAttrCount], ddx[kAttrCount], ddy[kAttrCount];
    int64_t value[kAttrCount], dx[kAttrCount], dy[kAttrCount];
    int64_t lo, py;
    bool started;

    void Start() {
        started = false;
        for (int j = 0; j < count; ++j) {
            const int k = list[j];
            dx[k] = Fixed16(ddx[k]);
            dy[k] = Fixed16(ddy[k]);
        }
    }
    // The attributes at the start (x, y) of a row.
    void MoveTo(int64_t x, int64_t y) {
        for (int j = 0; j < count; ++j) {
            const int k = list[j];
            value[k] = started ? value[k] + (x - lo) * dx[k] + (y - py) * dy[k]
                               : Fixed16(base[k] + ddx[k] * double(x) + ddy[k] * double(y));
        }
        lo = x, py = y, started = true;
    }
};

void MakePlanes(const Oriented& o, const RasterState& state, const RasterPlan& plan, Planes* p) {
    const double x0 = double(o.X[0]) / kSub, y0 = double(o.Y[0]) / kSub;
    const double x1 = double(o.X[1]) / kSub - x0, y1 = double(o.Y[1]) / kSub - y0;
    const double x2 = double(o.X[2]) / kSub - x0, y2 = double(o.Y[2]) / kSub - y0;
    const double det = x1 * y2 - x2 * y1;
    p->count = ActiveAttributes(state, plan, p->list);
    for (int j = 0; j < p->count; ++j) {
        const int k = p->list[j];
        const double f0 = o.v[0]->a[k], f1 = o.v[1]->a[k] - f0, f2 = o.v[2]->a[k] - f0;
        p->ddx[k] = (f1 * y2 - f2 * y1) / det;
        p->ddy[k] = (f2 * x1 - f1 * x2) / det;
        p->base[k] = f0 - p->ddx[k] * x0 - p->ddy[k] * y0;
    }
}

// Planes that differ only by rounding: one affine map.
bool SamePlanes(const Planes& a, const Planes& b) {
    auto close = [](double x, double y) {
        return std::fabs(x - y) <= 1e-9 * (1.0 + std::fabs(x) + std::fabs(y));
    };
    for (int j = 0; j < a.count; ++j) {
        const int k = a.list[j];
        if (!close(a.base[k], b.base[k]) || !close(a.ddx[k], b.ddx[k]) || !close(a.ddy[k], b.ddy[k]))
            return false;
    }
    return true;
}

}  // namespace

// The span's flat colours and filter choices: texels per pixel decide
// between the magnification and minification filters.
void RasterPipeline::PrepareSpan(void* planes, const RasterVertex& flat, RasterSpan* span) const {
    Planes& p = *static_cast<Planes*>(planes);
    p.Start();
    if (!state_.gouraud) StoreFlatColours(*span, flat);
    // The steps along a row are the same on every row.
    for (int j = 0; j < p.count; ++j) StoreStep(*span, p.list[j], p.ddx[p.list[j]]);
    for (int i = 0; i < kRasterStages; ++i) {
        if (!plan_.sampled[i]) continue;
        const RasterStage& s = state_.stages[i];
        const double du = std::hypot(p.ddx[kAttrU + i], p.ddx[kAttrV + i]);
        const double dv = std::hypot(p.ddy[kAttrU + i], p.ddy[kAttrV + i]);
        const bool magnify = !(std::max(du, dv) > 1.0);
        span->linear[i] = IsLinear(magnify ? s.magFilter : s.minFilter, magnify);
    }
}

void RasterPipeline::ShadeRows(void* planes, int64_t py, int64_t lo, int64_t hi, int64_t rows,
                               RasterSpan& span) {
    Planes& p = *static_cast<Planes*>(planes);
    p.MoveTo(lo, py);
    // A specialized loop reads only stage 0's position and the flat colour,
    // and steps from row to row itself (rows of whole pixels only).
    if (fast_.span && (rows == 1 || target_.pitch % 4 == 0)) {
        const int32_t diffuse[4] = {span.diffuse[0] >> 16, span.diffuse[1] >> 16, span.diffuse[2] >> 16,
                                    span.diffuse[3] >> 16};
        uint32_t* row =
            reinterpret_cast<uint32_t*>(target_.pixels + ptrdiff_t(py - target_.top) * target_.pitch);
        FastRun run;
        run.dst = row + (lo - target_.left);
        run.pitch = target_.pitch / 4;
        run.count = int(hi - lo);
        run.rows = int(rows);
        run.u = p.value[kAttrU], run.v = p.value[kAttrV];
        run.du = span.du[0], run.dv = span.dv[0];
        run.rowDu = p.dy[kAttrU], run.rowDv = p.dy[kAttrV];
        run.linear = span.linear[0];
        fast_.span(fast_, diffuse, run);
        return;
    }
    for (int64_t y = py; y < py + rows; ++y) {
        if (y != py) p.MoveTo(lo, y);
        for (int j = 0; j < p.count; ++j) StoreFixed(span, p.list[j], p.value[p.list[j]]);
        ShadeSpan(int(y), int(lo), int(hi), span);
    }
}

void RasterPipeline::DrawClippedTriangle(const RasterCorner* const corners[3], const RasterVertex& flat) {
    const Oriented o = Orient(corners, state_.cull);
    if (o.area == 0) return;
    const int64_t* X = o.X;
    const int64_t* Y = o.Y;
    // Rows whose centres can lie inside.
    const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const int64_t rowBegin = std::max<int64_t>(CeilDiv(minY, 1 << kSubBits), clipTop_);
    const int64_t rowEnd = std::min<int64_t>(FloorDiv(maxY, 1 << kSubBits) + 1, clipBottom_);
    if (rowBegin >= rowEnd) return;

    // Edge a -> b keeps the centres P with E(P) = (Xb - Xa)(Py - Ya) -
    // (Yb - Ya)(Px - Xa) >= bias: 0 on a top or left edge, 1 elsewhere. On
    // row py that bounds Px by (c - bias) / k, c = (Xb - Xa)(Py - Ya) +
    // (Yb - Ya) Xa and k = (Yb - Ya) 256: from above for k > 0, from below
    // for k < 0; a level edge (k = 0) keeps the row whole or empties it. The
    // quotients are stepped from row to row, c growing by (Xb - Xa) 256.
    RowQuotient upper[3], lower[3];
    RowLevel level[3];
    int uppers = 0, lowers = 0, levels = 0;
    const int64_t firstRow = rowBegin << kSubBits;
    for (int i = 0; i < 3; ++i) {
        const int a = i, b = (i + 1) % 3;
        const int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        const int64_t bias = topLeft ? 0 : 1;
        const int64_t c = dx * (firstRow - Y[a]) + dy * X[a], rowStep = dx << kSubBits, k = dy << kSubBits;
        if (k > 0)
            upper[uppers++] = RowQuotient(c - bias, rowStep, k);
        else if (k < 0)
            lower[lowers++] = RowQuotient(c - bias, rowStep, -k);
        else
            level[levels++] = RowLevel{c, rowStep, bias};
    }
    Planes planes;
    MakePlanes(o, state_, plan_, &planes);
    RasterSpan span;
    PrepareSpan(&planes, flat, &span);
    // One colour over the whole triangle: its flat source is found on the
    // first row drawn, and every row only blends it.
    bool oneColour = flat_;
    for (int j = 0; j < planes.count; ++j)
        oneColour = oneColour && planes.dx[planes.list[j]] == 0 && planes.dy[planes.list[j]] == 0;
    const FlatSource* source = nullptr;
    auto row = [&](int64_t py, int64_t lo, int64_t hi) {
        if (oneColour && !source) {
            planes.MoveTo(lo, py);
            for (int j = 0; j < planes.count; ++j)
                StoreFixed(span, planes.list[j], planes.value[planes.list[j]]);
            source = FlatSourceOf(span);
        }
        if (source) {
            uint32_t* dst = FlatRow(int(py)) + (lo - target_.left);
            const int count = int(hi + 1 - lo);
            if (source->kind == FlatSource::kFill)
                std::fill_n(dst, count, source->fill);
            else
                ShadeFlat(*source, dst, count);
            return;
        }
        ShadeRows(&planes, py, lo, hi + 1, 1, span);
    };
    // A triangle of some area has edges that bound its rows from both sides
    // and at most one level edge.
    const Rows rows{rowBegin, rowEnd, clipLeft_, int64_t(clipRight_) - 1};
    if (uppers == 2)
        ForEachSpan<2, 1>(rows, upper, lower, level, row);
    else if (lowers == 2)
        ForEachSpan<1, 2>(rows, upper, lower, level, row);
    else
        ForEachSpan<1, 1>(rows, upper, lower, level, row);
}

bool RasterPipeline::Rectangle(const RasterVertex* const v[6]) {
    const RasterVertex &tl = *v[0], &tr = *v[1], &bl = *v[2], &br = *v[3];
    if (v[4]->x != bl.x || v[4]->y != bl.y || v[5]->x != tr.x || v[5]->y != tr.y) return false;
    if (tl.x != bl.x || tr.x != br.x || tl.y != tr.y || bl.y != br.y) return false;
    for (const RasterVertex* p : {&tl, &br})
        if (!(std::fabs(p->x) <= kGuard) || !(std::fabs(p->y) <= kGuard)) return false;
    if (!state_.gouraud && (v[0]->diffuse != v[3]->diffuse || v[0]->specular != v[3]->specular)) return false;
    if (fast_.span && Sprite(v)) return true;
    Attr a[6];
    for (int i = 0; i < 6; ++i) MakeAttr(state_, plan_, *v[i], &a[i]);
    const Attr* first[3] = {&a[0], &a[1], &a[2]};
    const Attr* second[3] = {&a[3], &a[4], &a[5]};
    const Oriented o1 = Orient(first, state_.cull), o2 = Orient(second, state_.cull);
    if (o1.area == 0 || o2.area == 0) return o1.area == 0 && o2.area == 0;
    Planes p1, p2;
    MakePlanes(o1, state_, plan_, &p1);
    MakePlanes(o2, state_, plan_, &p2);
    // One set of planes must serve both halves.
    if (!SamePlanes(p1, p2)) return false;
    if (clipLeft_ >= clipRight_ || clipTop_ >= clipBottom_) return true;
    // Both triangles keep their left and top edges: the rectangle's centres
    // from its left and top edges up to, but not on, its right and bottom.
    const int64_t y0 = std::min({o1.Y[0], o1.Y[1], o1.Y[2]}), y1 = std::max({o1.Y[0], o1.Y[1], o1.Y[2]});
    const int64_t colBegin =
        std::max<int64_t>(CeilDiv(std::min({o1.X[0], o1.X[1], o1.X[2]}), 1 << kSubBits), clipLeft_);
    const int64_t colEnd =
        std::min<int64_t>(CeilDiv(std::max({o1.X[0], o1.X[1], o1.X[2]}), 1 << kSubBits), clipRight_);
    const int64_t rowBegin = std::max<int64_t>(CeilDiv(y0, 1 << kSubBits), clipTop_);
    const int64_t rowEnd = std::min<int64_t>(CeilDiv(y1, 1 << kSubBits), clipBottom_);
    if (colBegin >= colEnd || rowBegin >= rowEnd) return true;
    RasterSpan span;
    PrepareSpan(&p1, tl, &span);
    ShadeRows(&p1, rowBegin, colBegin, colEnd, rowEnd - rowBegin, span);
    return true;
}

// A sprite: the rectangle's texture position moves along x across the
// columns and along y down the rows alone, and a specialized loop shades it.
// The planes of its first triangle come out of the same double arithmetic
// MakePlanes does on those corners (the terms that are zero for such a
// rectangle kept, so every rounding is the same), without the general
// attribute tables, the second triangle and the orientation: the pixels are
// those the general rectangle draws. False, nothing drawn, for any other
// rectangle (mirrored, culled, or with texture positions that turn).
bool RasterPipeline::Sprite(const RasterVertex* const v[6]) {
    const RasterVertex &tl = *v[0], &tr = *v[1], &bl = *v[2], &br = *v[3];
    if (state_.cull == D3DCULL_CW || target_.pitch % 4 != 0) return false;
    if (tl.u[0] != bl.u[0] || tr.u[0] != br.u[0] || tl.v[0] != tr.v[0] || bl.v[0] != br.v[0]) return false;
    if (v[4]->u[0] != bl.u[0] || v[4]->v[0] != bl.v[0] || v[5]->u[0] != tr.u[0] || v[5]->v[0] != tr.v[0])
        return false;
    auto snap = [](float c) { return static_cast<int64_t>(std::floor(double(c) * kSub + 0.5)); };
    const int64_t left = snap(tl.x), right = snap(tr.x), top = snap(tl.y), bottom = snap(bl.y);
    if (right < left || bottom < top) return false;
    // Both triangles have no area: nothing to draw, as the general path finds.
    if (right == left || bottom == top) return true;
    const double x0 = double(left) / kSub, y0 = double(top) / kSub;
    const double x1 = double(right) / kSub - x0, y1 = double(top) / kSub - y0;
    const double x2 = double(left) / kSub - x0, y2 = double(bottom) / kSub - y0;
    const double det = x1 * y2 - x2 * y1;
    const RasterTexture& texture = *state_.stages[0].texture;
    struct Plane {
        double ddx, ddy, base;
    };
    auto plane = [&](double f0, double at1, double at2) {
        const double f1 = at1 - f0, f2 = at2 - f0;
        Plane p;
        p.ddx = (f1 * y2 - f2 * y1) / det;
        p.ddy = (f2 * x1 - f1 * x2) / det;
        p.base = f0 - p.ddx * x0 - p.ddy * y0;
        return p;
    };
    const double width = texture.width, height = texture.height;
    const Plane pu = plane(double(tl.u[0]) * width, double(tr.u[0]) * width, double(bl.u[0]) * width);
    const Plane pv = plane(double(tl.v[0]) * height, double(tr.v[0]) * height, double(bl.v[0]) * height);
    // Positions at infinity make planes the general path refuses to share.
    for (const Plane& p : {pu, pv})
        if (!std::isfinite(p.ddx) || !std::isfinite(p.ddy) || !std::isfinite(p.base)) return false;

    if (clipLeft_ >= clipRight_ || clipTop_ >= clipBottom_) return true;
    const int64_t colBegin = std::max<int64_t>(CeilDiv(left, 1 << kSubBits), clipLeft_);
    const int64_t colEnd = std::min<int64_t>(CeilDiv(right, 1 << kSubBits), clipRight_);
    const int64_t rowBegin = std::max<int64_t>(CeilDiv(top, 1 << kSubBits), clipTop_);
    const int64_t rowEnd = std::min<int64_t>(CeilDiv(bottom, 1 << kSubBits), clipBottom_);
    if (colBegin >= colEnd || rowBegin >= rowEnd) return true;

    const RasterStage& s = state_.stages[0];
    // The general path's hypot(du/dx, dv/dx) and hypot(du/dy, dv/dy): dv/dx
    // and du/dy are zero here, and hypot of x and 0 is |x| exactly.
    const bool magnify = !(std::max(std::fabs(pu.ddx), std::fabs(pv.ddy)) > 1.0);
    const int32_t diffuse[4] = {int32_t((tl.diffuse >> 16) & 0xFF), int32_t((tl.diffuse >> 8) & 0xFF),
                                int32_t(tl.diffuse & 0xFF), int32_t(tl.diffuse >> 24)};
    FastRun run;
    run.dst =
        reinterpret_cast<uint32_t*>(target_.pixels + ptrdiff_t(rowBegin - target_.top) * target_.pitch) +
        (colBegin - target_.left);
    run.pitch = target_.pitch / 4;
    run.count = int(colEnd - colBegin);
    run.rows = int(rowEnd - rowBegin);
    run.u = Fixed16(pu.base + pu.ddx * double(colBegin) + pu.ddy * double(rowBegin));
    run.v = Fixed16(pv.base + pv.ddx * double(colBegin) + pv.ddy * double(rowBegin));
    run.du = Fixed16(pu.ddx), run.dv = Fixed16(pv.ddx);
    run.rowDu = Fixed16(pu.ddy), run.rowDv = Fixed16(pv.ddy);
    run.linear = IsLinear(magnify ? s.magFilter : s.minFilter, magnify);
    fast_.span(fast_, diffuse, run);
    ++sprites_;
    return true;
}

// ----------------------------------------------------------- lines, points

namespace {

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

void RasterPipeline::Line(const RasterVertex& a, const RasterVertex& b, const RasterVertex& flat) {
    if (clipLeft_ >= clipRight_ || clipTop_ >= clipBottom_) return;
    for (const RasterVertex* p : {&a, &b})
        if (!std::isfinite(p->x) || !std::isfinite(p->y)) return;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    if (dx == 0 && dy == 0) return;
    Attr ea{}, eb{};
    MakeAttr(state_, plan_, a, &ea);
    MakeAttr(state_, plan_, b, &eb);
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const double major0 = xMajor ? a.x : a.y, major1 = xMajor ? b.x : b.y;
    const double delta = major1 - major0;
    // The pixels whose centres the line leaves behind: from the one the
    // first end lies on up to, but not including, the one the second end
    // lies on.
    int64_t first, last, step;
    if (delta > 0) {
        first = int64_t(std::floor(major0 - 0.5)) + 1;
        last = int64_t(std::floor(major1 - 0.5));
        step = 1;
    } else {
        first = int64_t(std::ceil(major0 + 0.5)) - 1;
        last = int64_t(std::ceil(major1 + 0.5));
        step = -1;
    }
    const int64_t lowClip = xMajor ? clipLeft_ : clipTop_, highClip = (xMajor ? clipRight_ : clipBottom_) - 1;
    if (step > 0) {
        first = std::max(first, lowClip);
        last = std::min(last, highClip);
        if (first > last) return;
    } else {
        first = std::min(first, highClip);
        last = std::max(last, lowClip);
        if (first < last) return;
    }
    RasterSpan span;
    if (!state_.gouraud) StoreFlatColours(span, flat);
    for (int i = 0; i < kRasterStages; ++i)
        if (plan_.sampled[i]) span.linear[i] = IsLinear(state_.stages[i].magFilter, true);
    int list[kAttrCount];
    const int count = ActiveAttributes(state_, plan_, list);
    for (int64_t m = first;; m += step) {
        const double t = (double(m) - major0) / delta;
        const double minor = xMajor ? Lerp(ea.y, eb.y, t) : Lerp(ea.x, eb.x, t);
        const int64_t n = int64_t(std::floor(minor + 0.5));
        const int64_t px = xMajor ? m : n, py = xMajor ? n : m;
        if (px >= clipLeft_ && px < clipRight_ && py >= clipTop_ && py < clipBottom_) {
            // Only the attributes the span reads move along the line.
            for (int j = 0; j < count; ++j) {
                const int k = list[j];
                StoreAttribute(span, k, Lerp(ea.a[k], eb.a[k], t), 0.0);
            }
            ShadeSpan(int(py), int(px), int(px) + 1, span);
        }
        if (m == last) break;
    }
}

void RasterPipeline::Point(const RasterVertex& v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return;
    const double fx = std::floor(double(v.x) + 0.5), fy = std::floor(double(v.y) + 0.5);
    if (fx < clipLeft_ || fx >= clipRight_ || fy < clipTop_ || fy >= clipBottom_) return;
    if (flat_) {
        // The vertex's own colours, as the span below would carry them.
        int32_t diffuse[4], specular[4] = {};
        for (int c = 0; c < 4; ++c) {
            const int shift = c == 3 ? 24 : 16 - 8 * c;
            diffuse[c] = int32_t((v.diffuse >> shift) & 0xFF);
            if (plan_.usesSpecular) specular[c] = int32_t((v.specular >> shift) & 0xFF);
        }
        ShadeFlat(FlatSourceFor(diffuse, specular), FlatRow(int(fy)) + (int(fx) - target_.left), 1);
        return;
    }
    Attr at;
    MakeAttr(state_, plan_, v, &at);
    RasterSpan span;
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
        const int left = std::max(state.clipLeft, target->left),
                  right = std::min(state.clipRight, target->right);
        const int top = std::max(state.clipTop, target->top),
                  bottom = std::min(state.clipBottom, target->bottom);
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
        const double scaled = std::clamp(double(z), 0.0, 1.0) * 65535.0;
        const uint32_t value = uint32_t(std::floor(scaled + 0.5));
        for (int y = top; y < bottom; ++y) {
            uint8_t* row = depth->pixels + (y - depth->top) * depth->pitch;
            for (int x = left; x < right; ++x) WriteRaw(row + (x - depth->left) * 2, 2, value);
        }
    }
}

}  // namespace platform_d3d
