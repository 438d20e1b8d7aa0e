// Blend modes on the Direct3D device: the blend factors of each mode, the 72
// texture-stage templates, the blend-state algorithm that turns the record's
// blend inputs into device state, the per-draw rule, the diffuse colour, and
// the full re-send of a record's state.
#include <algorithm>
#include <array>
#include <climits>
#include <iterator>

#include "graphics/d3d/d3d_record.h"
#include "graphics/draw2d/draw_state.h"

namespace {

// The untextured set-up and the template family of a mode: the colour as it
// is, the colour blended with the texture factor by its alpha (the product
// blended by the parameter), the colour complemented (the inverted source).
enum ModeKind : int { kPlainColour = 0, kFactorBlendedColour = 1, kComplementedColour = 2 };

// One row of the blend-mode table: dest and src go to the device as DESTBLEND and SRCBLEND, the
// kind picks the stage set-up, and blends decides whether alpha blending is turned on.
struct BlendModeRow {
    int dest, src;
    ModeKind kind;
    bool blends;  // the frame-buffer blend is on
};
// Marks a factor, argument or op that is not sent. SendBlendRenderState skips it unless a blend
// factor is being forced.
constexpr int kLeave = -1;
// By MORVEL_BLEND_* number; modes past the end draw nothing.
constexpr BlendModeRow kBlendModes[] = {
    {kLeave, kLeave, kPlainColour, false},                                 // NONE
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, kPlainColour, true},         // ALPHA
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, kPlainColour, true},                 // ADD
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, kPlainColour, true},            // SUB
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, kPlainColour, true},                // MUL
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, kPlainColour, true},                 // ADD_PASS
    {kLeave, kLeave, kPlainColour, false},                                 // 6
    {kLeave, kLeave, kPlainColour, true},                                  // 7
    {D3DBLEND_ONE, D3DBLEND_ZERO, kPlainColour, true},                     // KEEP_DEST
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, kPlainColour, true},            // INVERT_DEST
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, kComplementedColour, true},  // INV_SOURCE
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, kFactorBlendedColour, true},        // PRODUCT
};
// Any BlendMode from 0 up to this count indexes kBlendModes directly. G_D3D_ApplyBlendState draws
// nothing for any other value.
constexpr int kBlendModeCount = int(std::size(kBlendModes));

// The soft border of a blend graph, by the width of its border range: the
// threshold's scale, where the ramp turns from subtracting to adding, the
// ramp's rise and the second stage's alpha operation.
struct BorderBand {
    int maxRange;
    int scale, turn, rise;
    int alphaOp;
};
constexpr BorderBand kBorderBands[] = {
    {64, 1280, 1024, 64, D3DTOP_MODULATE4X},
    {128, 768, 512, 128, D3DTOP_MODULATE2X},
    {INT_MAX, 512, 256, 255, D3DTOP_MODULATE},
};

// Returns the first band whose maxRange is at least range. For example, 64 picks the first band
// and 65 picks the second. The last band's INT_MAX bound always stops the walk, so it cannot run
// off the table.
const BorderBand& BorderBandFor(int range) {
    const BorderBand* band = kBorderBands;
    while (range > band->maxRange) ++band;
    return *band;
}

using Template = std::array<BlendStageEntry, D3D_STAGES>;

// The filler for every unused stage: both operations are disabled. The send loop stops at the
// stage that follows one whose alpha op is disabled.
constexpr BlendStageEntry kDisabledStage = {0,      0,      kLeave,        kLeave, D3DTOP_DISABLE,
                                            kLeave, kLeave, D3DTOP_DISABLE};

void SetAlpha(BlendStageEntry& e, int op, int arg1, int arg2) {
    e.AlphaOp = int16_t(op);
    e.AlphaArg1 = int16_t(arg1);
    e.AlphaArg2 = int16_t(arg2);
}
void SetColour(BlendStageEntry& e, int op, int arg1, int arg2) {
    e.ColorOp = int16_t(op);
    e.ColorArg1 = int16_t(arg1);
    e.ColorArg2 = int16_t(arg2);
}

// The template of one combination, by the family rules: ma, mc the
// modulate flags, g a blend graph, k the mode's kind, v the texture's alpha
// kind.
Template BuildTemplate(int ma, int mc, int g, int k, int v) {
    // Every stage starts disabled. Only the stages this combination uses are overwritten, and
    // their number goes into stage 0's Count.
    Template t;
    t.fill(kDisabledStage);
    int count = 1;
    if (!g) {
        // INV_SOURCE (kComplementedColour) reads the texture colour complemented; the other kinds
        // read it as it is.
        const int texture = k == kComplementedColour ? D3DTA_TEXTURE | D3DTA_COMPLEMENT : D3DTA_TEXTURE;
        // Alpha: with no texture alpha, only the diffuse alpha is used; with ma, texture alpha
        // times diffuse; otherwise texture alpha alone.
        if (v == D3D_ALPHA_NONE)
            SetAlpha(t[0], D3DTOP_SELECTARG2, kLeave, D3DTA_DIFFUSE);
        else if (ma)
            SetAlpha(t[0], D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        else
            SetAlpha(t[0], D3DTOP_SELECTARG1, D3DTA_TEXTURE, kLeave);
        if (mc)
            SetColour(t[0], D3DTOP_MODULATE, texture, D3DTA_DIFFUSE);
        else
            SetColour(t[0], D3DTOP_SELECTARG1, texture, kLeave);
        // PRODUCT (kFactorBlendedColour) adds a second stage. It blends stage 0's colour toward
        // the texture factor by stage 0's alpha and passes that alpha through.
        if (k == kFactorBlendedColour) {
            SetAlpha(t[1], D3DTOP_SELECTARG1, D3DTA_CURRENT, kLeave);
            SetColour(t[1], D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TFACTOR);
            count = 2;
        }
    } else {
        // Stage 0 reads the blend graph; the stage that reads the graph
        // takes the second co-ordinate pair.
        SetAlpha(t[0], D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR);
        // In stage 0, alpha is the graph's alpha plus the factor's alpha. G_D3D_ApplyBlendState
        // may switch this to SUBTRACT, and it sets the factor from the threshold. Colour in this
        // stage is only the diffuse colour.
        SetColour(t[0], D3DTOP_SELECTARG2, kLeave, D3DTA_DIFFUSE);
        // The stage that reads the drawn texture takes its colour from it, modulated by diffuse
        // when mc is set, and reads the second co-ordinate pair.
        auto graphColour = [&](BlendStageEntry& e) {
            if (mc)
                SetColour(e, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
            else
                SetColour(e, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kLeave);
            e.TexCoordSet = 1;
        };
        // With ma, a last stage multiplies the alpha built so far by the diffuse alpha and passes
        // the colour through.
        auto finalAlpha = [&](BlendStageEntry& e) {
            SetAlpha(e, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
            SetColour(e, D3DTOP_SELECTARG1, D3DTA_CURRENT, kLeave);
        };
        // With no texture alpha, stage 1 folds the diffuse alpha into the graph alpha. Both
        // branches modulate; only the argument order differs with ma.
        if (v == D3D_ALPHA_NONE) {
            if (ma)
                SetAlpha(t[1], D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT);
            else
                SetAlpha(t[1], D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE);
            graphColour(t[1]);
            count = 2;
        } else if (v == D3D_ALPHA_TEST) {
            // Alpha test: the texture's alpha multiplies the graph alpha in the same stage that
            // reads the texture colour.
            SetAlpha(t[1], D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
            graphColour(t[1]);
            count = 2;
            if (ma) {
                finalAlpha(t[2]);
                count = 3;
            }
        } else {
            // Alpha channel: stage 1 multiplies the graph alpha by the specular alpha, and stage 2
            // then reads the texture. The drawn texture therefore sits on stage 2, which is why
            // ApplyBlendState binds it there.
            SetAlpha(t[1], D3DTOP_MODULATE, D3DTA_SPECULAR, D3DTA_CURRENT);
            SetColour(t[1], D3DTOP_SELECTARG1, D3DTA_CURRENT, kLeave);
            SetAlpha(t[2], D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
            graphColour(t[2]);
            count = 3;
            if (ma) {
                finalAlpha(t[3]);
                count = 4;
            }
        }
    }
    // Count lives only in stage 0. It is the number of stages in use, and the send loop sends one
    // stage more than this.
    t[0].Count = count;
    return t;
}

const std::array<Template, 72>& Templates() {
    // The 72 templates are built once, on first use, and shared read-only after that.
    static const std::array<Template, 72> table = [] {
        std::array<Template, 72> all{};
        // Every index from 0 to 71 is filled exactly once. With g set, kinds 1 and 2 get the same
        // template as kind 0.
        for (int k = 0; k < 3; ++k)
            for (int g = 0; g < 2; ++g)
                for (int mc = 0; mc < 2; ++mc)
                    for (int ma = 0; ma < 2; ++ma)
                        for (int v = 0; v < 3; ++v)
                            // With a blend graph the kind counts as 0.
                            all[size_t(G_D3D_BlendTemplateIndex(ma, mc, g, k, v))] =
                                BuildTemplate(ma, mc, g, g ? 0 : k, v);
        return all;
    }();
    return table;
}

// The untextured set-up used only for MORVEL_BLEND_SUB: one stage that passes the diffuse colour
// and alpha through.
const Template& Mode3Template() {
    static const Template t = [] {
        Template m{};  // stages 4 to 7 stay all zero; they are never sent
        for (int s = 1; s < 4; ++s) m[size_t(s)] = kDisabledStage;
        m[0] = kDisabledStage;
        SetAlpha(m[0], D3DTOP_SELECTARG2, kLeave, D3DTA_DIFFUSE);
        SetColour(m[0], D3DTOP_SELECTARG1, D3DTA_DIFFUSE, kLeave);
        m[0].Count = 1;
        return m;
    }();
    return t;
}

// The untextured set-up of every mode but MORVEL_BLEND_SUB.
Template UntexturedSetup(ModeKind kind) {
    Template t;
    // The stages start with every argument and op set to kLeave, so nothing is sent for them.
    // Stage 1 is then disabled so the send loop stops there.
    t.fill(BlendStageEntry{0, 0, kLeave, kLeave, kLeave, kLeave, kLeave, kLeave});
    SetAlpha(t[0], D3DTOP_SELECTARG2, kLeave, D3DTA_DIFFUSE);
    if (kind == kFactorBlendedColour)
        SetColour(t[0], D3DTOP_BLENDDIFFUSEALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR);
    else if (kind == kComplementedColour)
        SetColour(t[0], D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, kLeave);
    else
        SetColour(t[0], D3DTOP_SELECTARG2, kLeave, D3DTA_DIFFUSE);
    t[1].AlphaOp = t[1].ColorOp = D3DTOP_DISABLE;
    t[0].Count = 1;
    return t;
}

// A render state of the blend set-up: -1 is never sent; when forced, a
// blend factor of -1 sends its cached value.
void SendBlendRenderState(D3DDeviceData& rec, int& cache, D3DRENDERSTATETYPE state, int value,
                          bool factor = false) {
    // For example, a forced SRCBLEND of kLeave re-sends the cached SRCBLEND, so the device matches
    // the record after a reset. Other states stay as they are.
    if (value == kLeave) {
        if (!(factor && rec.Force)) return;
        value = cache;
    }
    SendRenderState(rec, cache, state, value);
}

// A stage's operations and arguments, in the order they are sent.
struct StageField {
    // The pointers to members let one loop send all six fields of a stage, each checked against
    // its own cached value.
    int16_t D3DStageCache::*cache;
    D3DTEXTURESTAGESTATETYPE state;
    int16_t BlendStageEntry::*wanted;
};
constexpr StageField kStageFields[] = {
    {&D3DStageCache::AlphaOp, D3DTSS_ALPHAOP, &BlendStageEntry::AlphaOp},
    {&D3DStageCache::AlphaArg1, D3DTSS_ALPHAARG1, &BlendStageEntry::AlphaArg1},
    {&D3DStageCache::AlphaArg2, D3DTSS_ALPHAARG2, &BlendStageEntry::AlphaArg2},
    {&D3DStageCache::ColorOp, D3DTSS_COLOROP, &BlendStageEntry::ColorOp},
    {&D3DStageCache::ColorArg1, D3DTSS_COLORARG1, &BlendStageEntry::ColorArg1},
    {&D3DStageCache::ColorArg2, D3DTSS_COLORARG2, &BlendStageEntry::ColorArg2},
};

}  // namespace

// Example: modulateAlpha 1, modulateColor 0, blendGraph 1, kind 0, alphaKind 2 gives 3*(1+0+4+0)+2
// = 17. The largest index is 3*23+2 = 71, so there are 72 templates.
int G_D3D_BlendTemplateIndex(int modulateAlpha, int modulateColor, int blendGraph, int kind, int alphaKind) {
    return 3 * (modulateAlpha + 2 * modulateColor + 4 * blendGraph + 8 * kind) + alphaKind;
}

const BlendStageEntry* G_D3D_GetBlendStageTemplate(int index) {
    // Returns null for an index outside 0 to 71; otherwise returns the first of the template's
    // D3D_STAGES entries.
    if (index < 0 || index >= 72) return nullptr;
    return Templates()[size_t(index)].data();
}

const BlendStageEntry* G_D3D_GetBlendMode3Template() { return Mode3Template().data(); }

int G_D3D_ApplyBlendState(int record) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    // Returns -1, doing nothing, for a dead record or when neither Force nor a dirty flag asks for
    // work.
    if (!rec->Force && !rec->BlendStateDirty && !rec->TextureDirty) return -1;
    const bool graph = rec->BlendGraphTexture != nullptr;
    if (!rec->Force && !rec->BlendStateDirty) {
        // Only the texture changed: one SetTexture on the stage that reads it.
        const int stage = !graph ? 0 : rec->AlphaChannel ? 2 : 1;
        // The stage is the one whose template reads the drawn texture: stage 0 without a graph,
        // and stage 1 or 2 with one, matching where the full path puts the texture.
        SendStageTexture(*rec, stage, rec->DrawTexture);
        rec->TextureDirty = 0;
        return 0;
    }
    // The queued vertices are flushed first so they draw with the state they were queued under.
    G_D3D_FlushVertexBuffer(record);
    rec->BlendStateDirty = rec->TextureDirty = 0;

    // Modes outside the table draw nothing, as in the software renderer.
    const bool known = rec->BlendMode >= 0 && rec->BlendMode < kBlendModeCount;
    const int mode = known ? rec->BlendMode : MORVEL_BLEND_NONE;
    const BlendModeRow& row = kBlendModes[mode];
    int src = row.src, dest = row.dest;
    const bool blendOn = row.blends;
    // Opaque white: the factor used for textured draws that have no graph.
    DWORD textureFactor = 0xFFFFFFFF;
    IDirectDrawSurface7* textures[D3D_STAGES] = {};
    Template stages;
    int alphaTest = 0, alphaRef = rec->AlphaRef, alphaFunc = rec->AlphaFunc, alphaBlend = 0;
    // The alpha channel wins over the alpha test when both are set.
    const int alphaKind = rec->AlphaChannel ? D3D_ALPHA_CHANNEL
                          : rec->AlphaTest  ? D3D_ALPHA_TEST
                                            : D3D_ALPHA_NONE;

    // An untextured draw sends the cached texture factor back unchanged and uses plain vertices.
    if (!rec->DrawTexture) {
        rec->SkipDrawing = 0;
        stages = mode == MORVEL_BLEND_SUB ? Mode3Template() : UntexturedSetup(row.kind);
        alphaBlend = blendOn;
        textureFactor = rec->TextureFactor;
        rec->VertexKind = D3D_VERTEX_PLAIN;
    } else if (!graph) {
        rec->SkipDrawing = 0;
        rec->VertexKind = D3D_VERTEX_TEXTURED;
        stages = Templates()[size_t(
            G_D3D_BlendTemplateIndex(rec->ModulateAlpha, rec->ModulateColor, 0, row.kind, alphaKind))];
        if (rec->AlphaTest) {
            alphaTest = 1;
            // An alpha-tested texture keeps only texels whose alpha is above 16.
            alphaRef = 16;
            alphaFunc = D3DCMP_GREATER;
        } else {
            // A fully transparent texel adds nothing in any mode, also in
            // those whose factors do not read the source alpha (multiply).
            if (rec->ZEnable || rec->AlphaChannel) {
                alphaTest = 1;
                alphaRef = 0;
                alphaFunc = D3DCMP_GREATER;
            }
            // Modes that do not blend (NONE, 6) still get ordinary source-alpha blending when the
            // texture has an alpha channel.
            if (rec->AlphaChannel && !blendOn) {
                src = D3DBLEND_SRCALPHA;
                dest = D3DBLEND_INVSRCALPHA;
            }
        }
        alphaBlend = rec->AlphaChannel || blendOn;
        textures[0] = rec->DrawTexture;
    } else {
        rec->VertexKind = D3D_VERTEX_BLEND_GRAPH;
        stages = Templates()[size_t(
            G_D3D_BlendTemplateIndex(rec->ModulateAlpha, rec->ModulateColor, 1, kPlainColour, alphaKind))];
        // A blend graph always needs blending, so modes that do not blend get ordinary
        // source-alpha factors.
        if (!blendOn) {
            src = D3DBLEND_SRCALPHA;
            dest = D3DBLEND_INVSRCALPHA;
        }
        const int threshold = rec->BlendGraphThreshold, range = rec->BlendGraphBorderRange;
        // A threshold of 255 skips drawing altogether.
        rec->SkipDrawing = threshold == 255;
        textures[0] = rec->BlendGraphTexture;
        textures[rec->AlphaChannel ? 2 : 1] = rec->DrawTexture;
        // A border range of 0 or 1 gives a hard edge. The alpha test against the threshold decides
        // each pixel, blending is off, and the factor's alpha is 0, so stage 0 adds nothing.
        if (range <= 1) {
            alphaTest = 1;
            // A threshold of 0 becomes 1 for textures with alpha, so texels whose combined alpha
            // is 0 are still rejected.
            alphaRef = threshold == 0 && (rec->AlphaChannel || rec->AlphaTest) ? 1 : threshold;
            alphaFunc = D3DCMP_GREATEREQUAL;
            alphaBlend = 0;
            textureFactor = 0x00FFFFFF;
        } else {
            alphaBlend = 1;
            const BorderBand& band = BorderBandFor(range);
            // The band's op replaces stage 1's plain MODULATE, which scales the modulated alpha by
            // 1, 2 or 4 as the border narrows.
            stages[1].AlphaOp = int16_t(band.alphaOp);
            // Worked case: range 100 picks the 768/512/128 band. Threshold 128 gives q = 768 -
            // 98304/255 = 768 - 385 = 383. Since 383 < 512, the op is SUBTRACT and alpha = 255 -
            // 97665/512 = 255 - 190 = 65, so the factor is 0x41FFFFFF.
            const int q = band.scale - threshold * band.scale / 255;
            int alpha;
            if (q < band.turn) {
                stages[0].AlphaOp = D3DTOP_SUBTRACT;
                alpha = 255 - q * 255 / band.turn;
            } else {
                stages[0].AlphaOp = D3DTOP_ADD;
                alpha = (q - band.turn) * band.rise / 256;
            }
            // The factor's alpha carries the ramp value, clamped to 0-255, and its colour stays
            // white.
            textureFactor = DWORD(std::clamp(alpha, 0, 255)) << 24 | 0x00FFFFFF;
        }
    }
    // This runs after the branches because each of them sets SkipDrawing, and an unknown mode must
    // always end up skipped.
    if (!known) rec->SkipDrawing = 1;
    // WriteIndex is reset to 0 after the state change, right after the flush.
    rec->WriteIndex = 0;

    const int count = stages[0].Count;
    // When the number of stages in use changes, the filter is re-sent with Force set, and the
    // caller's Force is restored afterwards.
    if (count != rec->StagesInUse) {
        rec->StagesInUse = count;
        const int kept = rec->Force;
        rec->Force = 1;
        G_D3D_DeviceSetTextureFilter(record, rec->FilterMode);
        rec->Force = kept;
    }
    SendBlendRenderState(*rec, rec->DiffuseMaterialSource, D3DRENDERSTATE_DIFFUSEMATERIALSOURCE,
                         D3DMCS_COLOR1);
    SendBlendRenderState(*rec, rec->SpecularMaterialSource, D3DRENDERSTATE_SPECULARMATERIALSOURCE,
                         D3DMCS_COLOR2);
    SendBlendRenderState(*rec, rec->SpecularEnable, D3DRENDERSTATE_SPECULARENABLE, 0);
    SendBlendRenderState(*rec, rec->AlphaFunc, D3DRENDERSTATE_ALPHAFUNC, alphaFunc);
    SendBlendRenderState(*rec, rec->AlphaRef, D3DRENDERSTATE_ALPHAREF, alphaRef);
    SendBlendRenderState(*rec, rec->AlphaTestEnable, D3DRENDERSTATE_ALPHATESTENABLE, alphaTest);
    SendBlendRenderState(*rec, rec->AlphaBlendEnable, D3DRENDERSTATE_ALPHABLENDENABLE, alphaBlend);
    // Sent as it is: 0xFFFFFFFF is a factor, not "leave".
    int factor = int(rec->TextureFactor);
    // TextureFactor is a DWORD, so it goes through an int copy that serves as the cache and is
    // then written back.
    SendRenderState(*rec, factor, D3DRENDERSTATE_TEXTUREFACTOR, int(textureFactor));
    rec->TextureFactor = DWORD(factor);
    SendBlendRenderState(*rec, rec->SrcBlend, D3DRENDERSTATE_SRCBLEND, src, true);
    SendBlendRenderState(*rec, rec->DestBlend, D3DRENDERSTATE_DESTBLEND, dest, true);

    // One stage past those in use is sent, so the device sees that stage's disabled operations.
    // For example, a Count of 1 sends stages 0 and 1.
    const int sent = std::min(count + 1, D3D_STAGES);
    for (int s = 0; s < sent; ++s) {
        // From stage 2 on, the loop stops after any stage whose alpha op is disabled.
        if (s >= 2 && stages[size_t(s - 1)].AlphaOp == D3DTOP_DISABLE) break;
        const BlendStageEntry& e = stages[size_t(s)];
        D3DStageCache& c = rec->Stages[s];
        SendStageTexture(*rec, s, textures[s]);
        // Each of the six fields goes to SendStageState with its cached value in the record's
        // Stages[s].
        for (const StageField& f : kStageFields) SendStageState(*rec, s, c.*f.cache, f.state, e.*f.wanted);
    }
    return 0;
}

int G_D3D_UpdateDiffuseColor() {
    const DrawState& s = GetDrawState();
    // The alpha comes from BlendParam clamped to 0-255 (300 becomes 255) when a blend mode is set;
    // without one it is opaque. The colour is the low 24 bits of DrawBright.
    const DWORD alpha = s.BlendMode != MORVEL_BLEND_NONE ? DWORD(std::clamp(s.BlendParam, 0, 255)) : 255u;
    D3D.DiffuseColor = alpha << 24 | (s.DrawBright & 0x00FFFFFF);
    return 0;
}

// Turns the global draw state and the flags for one piece into record settings. The blend state is
// applied at once if anything made it dirty.
int G_D3D_PrepareDrawState(const Surface3DData* piece, int flags) {
    const int record = D3D.CurrentDevice;
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    const DrawState& state = GetDrawState();
    if ((flags & D3D_DRAW_LIGHTING) && !rec->Lighting) G_D3D_SetLighting(record, 1);
    if (!(flags & D3D_DRAW_LIGHTING) && rec->Lighting) G_D3D_SetLighting(record, 0);
    if (!(flags & D3D_DRAW_NO_TEXTURE_SETUP)) {
        IDirectDrawSurface7* texture = nullptr;
        int surfaceAlpha = 0, surfaceTest = 0;
        if (piece && G_D3D_GetPieceTexture(piece, &texture, &surfaceAlpha, &surfaceTest) < 0)
            texture = nullptr;
        int alphaChannel = 0, alphaTest = 0, colorKey = 0;
        if (piece && (flags & D3D_DRAW_TRANSPARENT)) {
            // Choosing the transparency: a surface with neither alpha nor a test uses the colour
            // key. A blending mode other than KEEP_DEST uses the alpha channel, and so does filter
            // mode 1 unless KEEP_ALPHA_TEST is given. Otherwise the surface's own alpha channel
            // and test are used.
            if (!surfaceAlpha && !surfaceTest)
                colorKey = 1;
            else if (state.BlendMode != MORVEL_BLEND_NONE && state.BlendMode != MORVEL_BLEND_KEEP_DEST)
                alphaChannel = 1;
            else if (!(flags & D3D_DRAW_KEEP_ALPHA_TEST) && state.FilterMode == 1)
                alphaChannel = 1;
            else
                alphaChannel = surfaceAlpha, alphaTest = surfaceTest;
        }
        // Colour is modulated whenever DrawBright is not pure white, even without the flag.
        const int modulateColor =
            (flags & D3D_DRAW_MODULATE_COLOR) || (state.DrawBright & 0xFFFFFF) != 0xFFFFFF;
        const int modulateAlpha = (flags & D3D_DRAW_MODULATE_ALPHA) || state.BlendMode != MORVEL_BLEND_NONE;
        G_D3D_SetTexturePerspective(record, (flags & D3D_DRAW_PERSPECTIVE) ? 1 : 0);
        G_D3D_SetModulateColor(record, modulateColor ? 1 : 0);
        G_D3D_SetModulateAlpha(record, modulateAlpha ? 1 : 0);
        G_D3D_SetDrawTexture(record, texture);
        G_D3D_SetBlendMode(record, state.BlendMode, alphaChannel, alphaTest);
        // This runs after the texture and blend inputs are set, so it sees all of their dirty
        // flags at once.
        if (rec->BlendStateDirty || rec->TextureDirty) G_D3D_ApplyBlendState(record);
        G_D3D_SetColorKeyEnable(record, colorKey);
    }
    G_D3D_SetShadeMode(record, (flags & D3D_DRAW_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    G_D3D_DeviceSetTextureFilter(record, state.FilterMode);
    G_D3D_SetCullMode(record, state.CullMode);
    // Without D3D_DRAW_Z, z testing is turned off if the record has it on. The same holds for fog
    // below.
    if (flags & D3D_DRAW_Z) {
        G_D3D_SetZEnable(record, state.ZEnable);
        G_D3D_SetZWriteEnable(record, state.ZWrite);
        G_D3D_SetZFunc(record, state.ZFunc);
        G_D3D_SetZBias(record, state.ZBias);
    } else if (rec->ZEnable) {
        G_D3D_SetZEnable(record, 0);
    }
    if (flags & D3D_DRAW_FOG)
        G_D3D_SetFogEnable(record, state.FogEnable);
    else if (rec->FogEnable)
        G_D3D_SetFogEnable(record, 0);
    rec->LastPiece = piece;
    rec->LastDrawFlags = flags;
    return 0;
}

int G_D3D_SetDefaultStates(int record) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    G_D3D_FlushVertexBuffer(record);
    IDirect3DDevice7* d = rec->Device;
    // Stages 1 and 2 take the second co-ordinate pair, and stages 0 and 3 take the first.
    static constexpr DWORD kCoordinateSets[4] = {0, 1, 1, 0};
    for (DWORD stage = 0; stage < 4; ++stage) {
        d->SetTextureStageState(stage, D3DTSS_ADDRESS, DWORD(rec->TextureAddress));
        d->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, kCoordinateSets[stage]);
    }
    d->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, rec->TexturePerspective ? TRUE : FALSE);
    d->SetRenderState(D3DRENDERSTATE_SHADEMODE, DWORD(rec->ShadeMode));
    d->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, rec->ColorKeyEnable ? TRUE : FALSE);
    d->SetRenderState(D3DRENDERSTATE_LIGHTING, rec->Lighting ? TRUE : FALSE);
    d->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRENDERSTATE_DITHERENABLE, FALSE);
    return 0;
}

// Re-sends the record's whole state to the device under Force, so cached values are sent again.
// Force is cleared at the end.
int G_D3D_ReapplyDeviceStates(int record) {
    D3DDeviceData* rec = D3DLiveRecord(record);
    if (!rec) return -1;
    rec->Force = 1;
    const D3DVIEWPORT7 viewport = rec->Viewport;
    G_D3D_SetViewport(&viewport, record);
    G_D3D_SetColorKeyEnable(record, rec->ColorKeyEnable);
    G_D3D_SetColorKeyEnable(record, 0);
    // The defaults are set before the filter and blend state are re-sent over them.
    G_D3D_SetDefaultStates(record);
    G_D3D_DeviceSetTextureFilter(record, rec->FilterMode);
    G_D3D_ApplyBlendState(record);
    G_D3D_SetZEnable(record, rec->ZEnable);
    G_D3D_SetZWriteEnable(record, rec->ZWriteEnable);
    G_D3D_SetZFunc(record, rec->ZFunc);
    G_D3D_SetZBias(record, rec->ZBias);
    G_D3D_SetCullMode(record, rec->Cull);
    G_D3D_SetTexturePerspective(record, rec->TexturePerspective);
    G_D3D_SetShadeMode(record, rec->ShadeMode);
    rec->Force = 0;
    return 0;
}

int G_D3D_CopyDeviceState(int from, int to) {
    const D3DDeviceData* f = D3DLiveRecord(from);
    if (!f || !D3DLiveRecord(to)) return -1;
    // Copies the blend inputs, then applies them to the target record right away.
    G_D3D_SetBlendMode(to, f->BlendMode, f->AlphaChannel, f->AlphaTest);
    G_D3D_SetModulateColor(to, f->ModulateColor);
    G_D3D_SetModulateAlpha(to, f->ModulateAlpha);
    G_D3D_DeviceSetTextureFilter(to, f->FilterMode);
    G_D3D_SetDrawTexture(to, f->DrawTexture);
    G_D3D_ApplyBlendState(to);
    return 0;
}
