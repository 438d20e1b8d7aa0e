// The device record's cache, vertex batch and blend stages: what reaches the
// device and when, the blend templates and modes, the blend-graph bands,
// the per-draw rule, the viewport and the vertex grid.
#include <algorithm>

#include "d3d_fixture.h"

namespace d3d_test {
namespace {

class Direct3DCacheTest : public Direct3DScreenTest {
protected:
    void SetUp() override {
        Direct3DScreenTest::SetUp();
        ASSERT_EQ(StartHardware(false), 0);
        ASSERT_EQ(SelectDrawTarget(MORVEL_SCREEN_BACK), 0);
        record_ = D3D.CurrentDevice;
        textureA_ = Texture();
        textureB_ = Texture();
    }
    void TearDown() override {
        ShutdownEngine();
        for (IDirectDrawSurface7* t : {textureA_, textureB_})
            if (t) t->Release();
        Direct3DScreenTest::TearDown();
    }
    static IDirectDrawSurface7* Texture() {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = desc.dwHeight = 16;
        desc.ddpfPixelFormat = *G_D3D_GetTexturePixelFormat(3);
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
        IDirectDrawSurface7* surface = nullptr;
        EXPECT_EQ(GetDirectDrawObject()->CreateSurface(&desc, &surface, nullptr), DD_OK);
        return surface;
    }
    DWORD RenderState(D3DRENDERSTATETYPE state) {
        DWORD value = 0;
        Current().Device->GetRenderState(state, &value);
        return value;
    }
    DWORD StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state) {
        DWORD value = 0;
        Current().Device->GetTextureStageState(stage, state, &value);
        return value;
    }
    // A textured draw's blend state, applied.
    void Textured(IDirectDrawSurface7* texture, int mode, int alphaChannel, int alphaTest) {
        G_D3D_SetDrawTexture(record_, texture);
        G_D3D_SetBlendMode(record_, mode, alphaChannel, alphaTest);
        G_D3D_ApplyBlendState(record_);
    }
    // n quads of six vertices into the batch.
    void Quads(int n) {
        for (int i = 0; i < n; ++i) ASSERT_NE(G_D3D_ReserveVertices(record_, D3DPT_TRIANGLELIST, 6), nullptr);
    }

    int record_ = 0;
    IDirectDrawSurface7* textureA_ = nullptr;
    IDirectDrawSurface7* textureB_ = nullptr;
};

// ------------------------------------------------------------------ cache

TEST_F(Direct3DCacheTest, SettersSendOnlyChangesUnlessForced) {
    // Start-up may have drawn already; the record starts from Z on.
    G_D3D_SetZEnable(record_, 1);
    Record();
    G_D3D_SetZFunc(record_, D3DCMP_GREATER);
    G_D3D_SetZFunc(record_, D3DCMP_GREATER);
    G_D3D_SetZEnable(record_, 0);
    G_D3D_SetZEnable(record_, 1);
    G_D3D_SetZEnable(record_, 1);
    G_D3D_SetCullMode(record_, 1);
    G_D3D_SetCullMode(record_, 1);
    G_D3D_DeviceSetTextureFilter(record_, 1);
    G_D3D_DeviceSetTextureFilter(record_, 1);
    EXPECT_EQ(G_D3D_DeviceSetTextureFilter(record_, 2), -1);
    EXPECT_EQ(DeviceCalls(),
              (std::vector<std::string>{"SetRenderState 23 5", "SetRenderState 7 0", "SetRenderState 7 1",
                                        "SetRenderState 22 3", "SetTextureStageState 0 16 2",
                                        "SetTextureStageState 0 17 2"}));
    Record();
    Current().Force = 1;
    G_D3D_SetZFunc(record_, D3DCMP_GREATER);
    Current().Force = 0;
    EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"SetRenderState 23 5"}));
}

TEST_F(Direct3DCacheTest, ChangingOnlyTheTextureSendsOneSetTexture) {
    Textured(textureA_, 1, 1, 0);
    Record();
    Textured(textureB_, 1, 1, 0);
    EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"SetTexture 0 set"}));
    // From a texture to none changes the whole set-up.
    Record();
    Textured(nullptr, 1, 1, 0);
    EXPECT_GT(DeviceCalls().size(), 1u);
    // Nothing changed: nothing is applied.
    EXPECT_EQ(G_D3D_ApplyBlendState(record_), -1);
}

TEST_F(Direct3DCacheTest, TheBatchIsDrawnBeforeEveryStateChange) {
    G_D3D_DeviceBeginScene(record_);
    Textured(textureA_, 0, 0, 0);
    Quads(3);
    Record();
    G_D3D_SetZFunc(record_, D3DCMP_ALWAYS);
    Quads(1);
    G_D3D_SetDrawTexture(record_, textureB_);
    EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"DrawPrimitive 4 0x144 18", "SetRenderState 23 8",
                                                       "DrawPrimitive 4 0x144 6"}));
    // Another primitive type flushes too; an empty batch draws nothing.
    Record();
    G_D3D_ApplyBlendState(record_);
    Quads(2);
    ASSERT_NE(G_D3D_ReserveVertices(record_, D3DPT_LINELIST, 2), nullptr);
    G_D3D_FlushVertexBuffer(record_);
    G_D3D_FlushVertexBuffer(record_);
    EXPECT_EQ(CountCalls("DrawPrimitive"), 2);
    EXPECT_EQ(DeviceCalls().back(), "DrawPrimitive 2 0x144 2");
    G_D3D_DeviceEndScene(record_);
}

TEST_F(Direct3DCacheTest, AFullBatchIsDrawnAndTheRestStarts) {
    G_D3D_DeviceBeginScene(record_);
    Textured(textureA_, 0, 0, 0);
    Record();
    // 2,340 textured vertices: 389 quads fit, the 390th reaches the capacity.
    Quads(390);
    G_D3D_DeviceEndScene(record_);
    EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"DrawPrimitive 4 0x144 2334",
                                                       "DrawPrimitive 4 0x144 6", "EndScene"}));
    // A request larger than a whole batch is refused.
    EXPECT_EQ(G_D3D_ReserveVertices(record_, D3DPT_TRIANGLELIST, D3D_TEXTURED_CAPACITY), nullptr);
}

// ------------------------------------------------------------ templates

TEST_F(Direct3DCacheTest, TemplatesFollowTheFamilyRules) {
    auto stage = [](int index, int s) { return G_D3D_GetBlendStageTemplate(index)[s]; };
    // Template 0: plain texture without alpha.
    EXPECT_EQ(stage(0, 0).Count, 1);
    EXPECT_EQ(stage(0, 0).AlphaOp, D3DTOP_SELECTARG2);
    EXPECT_EQ(stage(0, 0).AlphaArg2, D3DTA_DIFFUSE);
    EXPECT_EQ(stage(0, 0).ColorOp, D3DTOP_SELECTARG1);
    EXPECT_EQ(stage(0, 0).ColorArg1, D3DTA_TEXTURE);
    EXPECT_EQ(stage(0, 0).ColorArg2, -1);
    EXPECT_EQ(stage(0, 1).ColorOp, D3DTOP_DISABLE);
    // Template 10: both modulations with an alpha channel.
    EXPECT_EQ(stage(10, 0).AlphaOp, D3DTOP_MODULATE);
    EXPECT_EQ(stage(10, 0).ColorOp, D3DTOP_MODULATE);
    EXPECT_EQ(stage(10, 0).ColorArg2, D3DTA_DIFFUSE);
    // Template 25: mode 11 with an alpha channel blends toward the factor.
    EXPECT_EQ(stage(25, 0).Count, 2);
    EXPECT_EQ(stage(25, 1).ColorOp, D3DTOP_BLENDCURRENTALPHA);
    EXPECT_EQ(stage(25, 1).ColorArg2, D3DTA_TFACTOR);
    EXPECT_EQ(stage(25, 2).AlphaOp, D3DTOP_DISABLE);
    // Template 16: blend graph, modulated alpha, alpha channel: four stages.
    EXPECT_EQ(stage(16, 0).Count, 4);
    EXPECT_EQ(stage(16, 0).AlphaOp, D3DTOP_ADD);
    EXPECT_EQ(stage(16, 1).AlphaArg1, D3DTA_SPECULAR);
    EXPECT_EQ(stage(16, 2).TexCoordSet, 1);
    EXPECT_EQ(stage(16, 3).AlphaArg1, D3DTA_DIFFUSE);
    EXPECT_EQ(stage(16, 4).ColorOp, D3DTOP_DISABLE);
    // Kind 2 complements the texture colour.
    const int inverse = G_D3D_BlendTemplateIndex(1, 0, 0, 2, 1);
    EXPECT_EQ(stage(inverse, 0).ColorArg1, int(D3DTA_TEXTURE | D3DTA_COMPLEMENT));
    // Counts by family, and every stage after the count disabled.
    for (int index = 0; index < 72; ++index) {
        const int count = stage(index, 0).Count;
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 4);
        for (int s = count; s < D3D_STAGES; ++s) EXPECT_EQ(stage(index, s).ColorOp, D3DTOP_DISABLE) << index;
    }
    EXPECT_EQ(G_D3D_GetBlendStageTemplate(72), nullptr);
    const BlendStageEntry* m3 = G_D3D_GetBlendMode3Template();
    EXPECT_EQ(m3[0].ColorOp, D3DTOP_SELECTARG1);
    EXPECT_EQ(m3[0].ColorArg1, D3DTA_DIFFUSE);
    EXPECT_EQ(m3[3].AlphaOp, D3DTOP_DISABLE);
    EXPECT_EQ(m3[4].AlphaOp, 0);
}

// Each blend mode's factors, and whether blending is on, untextured.
TEST_F(Direct3DCacheTest, BlendModesGiveTheirFactors) {
    struct Case {
        int mode;
        DWORD src, dest, blend;
        DWORD colorOp;
    } cases[] = {
        {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, D3DTOP_SELECTARG2},
        {2, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1, D3DTOP_SELECTARG2},
        {3, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, 1, D3DTOP_SELECTARG1},
        {4, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 1, D3DTOP_SELECTARG2},
        {0, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0, D3DTOP_SELECTARG2},  // mode 0 leaves the factors
        {8, D3DBLEND_ZERO, D3DBLEND_ONE, 1, D3DTOP_SELECTARG2},
        {6, D3DBLEND_ZERO, D3DBLEND_ONE, 0, D3DTOP_SELECTARG2},
        {10, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, D3DTOP_SELECTARG1},
        {11, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 1, D3DTOP_BLENDDIFFUSEALPHA},
    };
    for (const Case& c : cases) {
        G_D3D_SetBlendMode(record_, c.mode, 0, 0);
        G_D3D_ApplyBlendState(record_);
        EXPECT_EQ(RenderState(D3DRENDERSTATE_SRCBLEND), c.src) << c.mode;
        EXPECT_EQ(RenderState(D3DRENDERSTATE_DESTBLEND), c.dest) << c.mode;
        EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHABLENDENABLE), c.blend) << c.mode;
        EXPECT_EQ(StageState(0, D3DTSS_COLOROP), c.colorOp) << c.mode;
        EXPECT_EQ(Current().VertexKind, 0);
    }
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG2), DWORD(D3DTA_TFACTOR));
    // A mode outside the table draws nothing.
    G_D3D_SetBlendMode(record_, 12, 0, 0);
    G_D3D_ApplyBlendState(record_);
    EXPECT_EQ(Current().SkipDrawing, 1);
}

TEST_F(Direct3DCacheTest, TexturedAlphaTestAndModeZeroAlphaChannels) {
    // An alpha-test texture: alpha test above 16.
    Textured(textureA_, 0, 0, 1);
    EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHATESTENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHAREF), 16u);
    EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHAFUNC), DWORD(D3DCMP_GREATER));
    EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(Current().VertexKind, 1);
    // Mode 0 with an alpha channel still blends by the texture's alpha, and
    // alpha 0 is tested away (with Z on or off), so no mode paints a fully
    // transparent texel.
    G_D3D_SetZEnable(record_, 0);
    Textured(textureB_, 0, 1, 0);
    EXPECT_EQ(RenderState(D3DRENDERSTATE_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(RenderState(D3DRENDERSTATE_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHATESTENABLE), 1u);
    Textured(textureB_, MORVEL_BLEND_MUL, 1, 0);
    EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHATESTENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHAREF), 0u);
    G_D3D_SetZEnable(record_, 1);
    Textured(textureA_, 0, 0, 0);
    Textured(textureB_, 0, 1, 0);
    EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHATESTENABLE), 1u);
    EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHAREF), 0u);
}

// The blend graph: threshold 255 draws nothing; a border range of 1 or less
// cuts hard at the threshold; wider ranges pick a band.
TEST_F(Direct3DCacheTest, BlendGraphThresholdsAndBands) {
    struct Case {
        int threshold, range, alphaChannel;
        DWORD alphaTest, ref, blend, factor;
        DWORD stage0Alpha, stage1Alpha;
    } cases[] = {
        {100, 1, 0, 1, 100, 0, 0x00FFFFFF, D3DTOP_ADD, D3DTOP_MODULATE},
        {0, 0, 1, 1, 1, 0, 0x00FFFFFF, D3DTOP_ADD, D3DTOP_MODULATE},
        {0, 0, 0, 1, 0, 0, 0x00FFFFFF, D3DTOP_ADD, D3DTOP_MODULATE},
        // Range 64: S 1280, D 1024; threshold 0: Q = 1280, ADD with (1280 - 1024) * 64 / 256.
        {0, 64, 0, 0, 0, 1, 0x40FFFFFF, D3DTOP_ADD, D3DTOP_MODULATE4X},
        // Threshold 128: T = 642, Q = 638 < 1024: SUBTRACT with 255 - 638 * 255 / 1024.
        {128, 64, 0, 0, 0, 1, DWORD(255 - 638 * 255 / 1024) << 24 | 0xFFFFFF, D3DTOP_SUBTRACT,
         D3DTOP_MODULATE4X},
        {0, 128, 0, 0, 0, 1, DWORD(256 * 128 / 256) << 24 | 0xFFFFFF, D3DTOP_ADD, D3DTOP_MODULATE2X},
        {0, 255, 0, 0, 0, 1, DWORD(256 * 255 / 256) << 24 | 0xFFFFFF, D3DTOP_ADD, D3DTOP_MODULATE},
        {200, 255, 1, 0, 0, 1, DWORD(255 - 111 * 255 / 256) << 24 | 0xFFFFFF, D3DTOP_SUBTRACT,
         D3DTOP_MODULATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold << "/" << c.range);
        G_D3D_SetDrawTexture(record_, textureA_);
        G_D3D_SetBlendMode(record_, 0, c.alphaChannel, 0);
        G_D3D_SetBlendGraphTexture(record_, textureB_, c.threshold, c.range);
        G_D3D_ApplyBlendState(record_);
        EXPECT_EQ(Current().VertexKind, 2);
        EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHATESTENABLE), c.alphaTest);
        if (c.alphaTest) {
            EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHAREF), c.ref);
            EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHAFUNC), DWORD(D3DCMP_GREATEREQUAL));
        }
        EXPECT_EQ(RenderState(D3DRENDERSTATE_ALPHABLENDENABLE), c.blend);
        EXPECT_EQ(RenderState(D3DRENDERSTATE_TEXTUREFACTOR), c.factor);
        EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), c.stage0Alpha);
        EXPECT_EQ(StageState(1, D3DTSS_ALPHAOP), c.stage1Alpha);
        // Mode 0 blends by source alpha.
        EXPECT_EQ(RenderState(D3DRENDERSTATE_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
        // The graph's texture sits on stage 1, or stage 2 with an alpha channel.
        IDirectDrawSurface7* onStage = nullptr;
        Current().Device->GetTexture(c.alphaChannel ? 2 : 1, &onStage);
        EXPECT_EQ(onStage, textureA_);
        if (onStage) onStage->Release();
        G_D3D_SetBlendGraphTexture(record_, nullptr, -1, -1);
    }
}

TEST_F(Direct3DCacheTest, ThresholdTwoFiftyFiveCollectsButNeverDraws) {
    G_D3D_DeviceBeginScene(record_);
    G_D3D_SetDrawTexture(record_, textureA_);
    G_D3D_SetBlendGraphTexture(record_, textureB_, 255, 0);
    G_D3D_ApplyBlendState(record_);
    EXPECT_EQ(Current().SkipDrawing, 1);
    Record();
    // 1,638 blend-graph vertices: the batch fills and is emptied unseen.
    Quads(300);
    G_D3D_DeviceEndScene(record_);
    EXPECT_EQ(CountCalls("DrawPrimitive"), 0);
    G_D3D_SetBlendGraphTexture(record_, textureB_, 254, 0);
    G_D3D_ApplyBlendState(record_);
    EXPECT_EQ(Current().SkipDrawing, 0);
}

// --------------------------------------------------------- per-draw rule

TEST_F(Direct3DCacheTest, PerDrawRuleFromFlagsAndDrawingState) {
    DrawState& s = GetDrawState();
    // Untextured, white, mode 0: no modulation; Z off unless asked for.
    ASSERT_EQ(G_D3D_PrepareDrawState(nullptr, 0), 0);
    EXPECT_EQ(Current().ModulateColor, 0);
    EXPECT_EQ(Current().ModulateAlpha, 0);
    EXPECT_EQ(Current().ZEnable, 0);
    EXPECT_EQ(Current().ShadeMode, int(D3DSHADE_FLAT));
    // Brightness and a blend mode modulate; Gouraud, Z and lighting flags.
    SetDrawBrightnessRGB(200, 255, 255);
    SetDrawBlendState(MORVEL_BLEND_ALPHA, 128);
    s.ZEnable = 1;
    s.ZFunc = D3DCMP_LESS;
    G_D3D_PrepareDrawState(nullptr, D3D_DRAW_GOURAUD | D3D_DRAW_Z | D3D_DRAW_LIGHTING);
    EXPECT_EQ(Current().ModulateColor, 1);
    EXPECT_EQ(Current().ModulateAlpha, 1);
    EXPECT_EQ(Current().ShadeMode, int(D3DSHADE_GOURAUD));
    EXPECT_EQ(Current().ZEnable, 1);
    EXPECT_EQ(Current().ZFunc, int(D3DCMP_LESS));
    EXPECT_EQ(Current().Lighting, 1);
    EXPECT_EQ(RenderState(D3DRENDERSTATE_LIGHTING), 1u);
    // The diffuse colour: the blend parameter and the brightness.
    EXPECT_EQ(D3D.DiffuseColor, 0x80C8FFFFu);
    SetDrawBlendState(MORVEL_BLEND_NONE, 128);
    EXPECT_EQ(D3D.DiffuseColor, 0xFFC8FFFFu);
    // Filter and no texture set-up.
    SetDrawFilterMode(1);
    G_D3D_PrepareDrawState(nullptr, D3D_DRAW_NO_TEXTURE_SETUP);
    EXPECT_EQ(Current().FilterMode, 1);
    EXPECT_EQ(Current().Lighting, 0);
    EXPECT_EQ(Current().ModulateColor, 1) << "left as it was";
}

// ------------------------------------------------- viewport and transforms

TEST_F(Direct3DCacheTest, ViewportsFromTheDrawAreaAndTheirFailures) {
    SetDrawAreaRect(10, 20, 110, 70);
    EXPECT_EQ(Current().Viewport.dwX, 10u);
    EXPECT_EQ(Current().Viewport.dwY, 20u);
    EXPECT_EQ(Current().Viewport.dwWidth, 100u);
    EXPECT_EQ(Current().Viewport.dwHeight, 50u);
    D3DVIEWPORT7 onDevice{};
    Current().Device->GetViewport(&onDevice);
    EXPECT_EQ(onDevice.dwWidth, 100u);
    // The same area again sends nothing.
    Record();
    SetDrawAreaRect(10, 20, 110, 70);
    EXPECT_EQ(CountCalls("SetViewport"), 0);
    // A viewport outside the target is refused by the device and logged.
    const D3DVIEWPORT7 outside = {600, 0, 100, 10, 0, 1};
    EXPECT_EQ(G_D3D_SetViewport(&outside, record_), -1);
    EXPECT_TRUE(HasLine("ビューポートのセットに失敗しました ErrorCode"));
    EXPECT_EQ(Current().Viewport.dwX, 10u);
    const RECT empty = {5, 5, 5, 9};
    EXPECT_EQ(G_D3D_SetViewportRect(&empty), -1);
    // Not drawable: nothing happens.
    D3D.TargetNotDrawable = 1;
    const RECT other = {0, 0, 8, 8};
    EXPECT_EQ(G_D3D_SetViewportRect(&other), 0);
    EXPECT_EQ(Current().Viewport.dwWidth, 100u);
    D3D.TargetNotDrawable = 0;

    Record();
    Matrix4x4 m{};
    m.m[0] = 2.0f;
    EXPECT_EQ(G_D3D_SetWorldTransform(&m, 3), 0);
    EXPECT_EQ(G_D3D_SetWorldTransform(&m, 4), 0);
    EXPECT_EQ(G_D3D_SetViewTransform(&m), 0);
    EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"SetTransform 6", "SetTransform 2"}));
    D3DMATRIX back{};
    Current().Device->GetTransform(D3DTRANSFORMSTATE_WORLD3, &back);
    EXPECT_EQ(back.m[0][0], 2.0f);
}

TEST_F(Direct3DCacheTest, SelectingScreensSetsTheirTargets) {
    SelectDrawTarget(MORVEL_SCREEN_FRONT);
    EXPECT_EQ(Current().RenderTarget, GetFrontBufferSurface());
    EXPECT_EQ(D3D.EndSceneAfterEachDraw, 1);
    SelectDrawTarget(MORVEL_SCREEN_BACK);
    EXPECT_EQ(Current().RenderTarget, GetBackBufferSurface());
    EXPECT_EQ(D3D.EndSceneAfterEachDraw, 0);
    EXPECT_EQ(Current().DrawTexture, nullptr);
}

// ------------------------------------------------------------------ grid

TEST_F(Direct3DCacheTest, GridsAreStripsJoinedByRepeatedIndices) {
    std::vector<D3DVertexTextured> vertices(500 * 3);
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = D3DVertexTextured{float(i % 8), float(i / 8), 0, 1, ~0u, 0, 0};
    G_D3D_DeviceBeginScene(record_);
    Record();
    ASSERT_EQ(G_D3D_DrawVertexGrid(record_, 8, 8, vertices.data()), 0);
    // Seven strips of 16 indices and two repeats between each pair.
    EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"DrawIndexedPrimitive 5 0x144 64 124"}));
    Record();
    // 499 columns: one strip per list of at most 1,000 indices.
    ASSERT_EQ(G_D3D_DrawVertexGrid(record_, 499, 3, vertices.data()), 0);
    EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"DrawIndexedPrimitive 5 0x144 1497 998",
                                                       "DrawIndexedPrimitive 5 0x144 1497 998"}));
    // Wider grids could not keep a strip in the list: refused.
    EXPECT_EQ(G_D3D_DrawVertexGrid(record_, 500, 3, vertices.data()), -1);
    EXPECT_EQ(G_D3D_DrawVertexGrid(record_, 1, 3, vertices.data()), -1);
    G_D3D_DeviceEndScene(record_);
}

}  // namespace
}  // namespace d3d_test
