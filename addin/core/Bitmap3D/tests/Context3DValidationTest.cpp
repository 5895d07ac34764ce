// Draw validation: one table of fixtures, each one field away from a valid draw, raising its id with its
// arguments through a toplevel and failing quietly without one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap3D/testing/PixasmAssembler.h"
#include "core/Bitmap3D/testing/RecordingContext3D.h"

namespace {

struct Raised {
    bool range;
    int32_t id;
    std::vector<int32_t> arguments;
};

// Keeps the first error it is asked to raise, as the script environment's throw ends the check.
class FirstRaised : public Context3DToplevel {
public:
    void ThrowRangeError(int32_t id) override { Keep(true, id, nullptr, 0); }
    void ThrowError(int32_t id) override { Keep(false, id, nullptr, 0); }
    void ThrowErrorWithArguments(bool range, int32_t id, const int32_t* arguments, int32_t count) override {
        Keep(range, id, arguments, count);
    }
    std::vector<Raised> raised;

private:
    void Keep(bool range, int32_t id, const int32_t* arguments, int32_t count) {
        raised.push_back({range, id, std::vector<int32_t>(arguments, arguments + count)});
    }
};

const float kScale[3] = {1, 1, 1};

// A context with everything a valid textured draw needs.
struct Scene {
    explicit Scene(bool clear = true) {
        c.ConfigureBackBuffer(64, 64, 0, true, kScale);
        program = Program("fragment\ntex ft0, v0, fs0 <2d,linear,mipnone,clamp>\nmov oc, ft0");
        twoSamplers = Program("fragment\ntex ft0, v0, fs0 <2d,linear,mipnone,clamp>\n"
                              "tex ft1, v0, fs1 <2d,linear,mipnone,repeat>\nadd oc, ft0, ft1");
        depthWriting =
            Program("fragment 2\nmov ft0, v0\nmov od.x, ft0.x\nmov oc, ft0", "vertex 2\nmov op, va0\nmov v0, va1");
        texture = Texture2D(4, 4);
        other = Texture2D(4, 4);
        vertices = Own(c.CreateVertexBuffer(4, 8, 0));
        const double numbers[32] = {};
        vertices->UploadNumbers(numbers, 0, 4);
        indices = Indices({0, 1, 2, 0, 2, 3});
        c.SetVertexBufferAt(0, vertices, 0, kVertexFloat3, nullptr);
        c.SetVertexBufferAt(1, vertices, 3, kVertexFloat4, nullptr);
        c.SetProgram(program);
        c.SetTextureAt(0, texture, nullptr);
        if (clear) c.Clear(0, kClearColor | kClearDepth | kClearStencil, true, 0, 0, 0, 1, 1);
    }
    ~Scene() {
        for (Context3DResource* r : owned) r->Release();
    }
    template <class T>
    T* Own(T* resource) {
        owned.push_back(resource);
        return resource;
    }
    Context3DProgram* Program(const std::string& fragment, const char* vertex = "vertex\nmov op, va0\nmov v0, va1") {
        const std::vector<uint8_t> v = AssemblePixasm(vertex), f = AssemblePixasm(fragment);
        Context3DProgram* p = Own(c.CreateProgram());
        EXPECT_TRUE(p->UploadChecked(v.data(), v.size(), f.data(), f.size(), nullptr)) << fragment;
        return p;
    }
    Context3DTexture* Texture2D(int32_t w, int32_t h, int32_t streaming = 0, bool upload = true) {
        Context3DTexture* t = Own(c.CreateTexture(w, h, kFormatBgra, false, streaming));
        const uint8_t pixels[4] = {};
        t->m_uploadLevel = 0;
        if (upload) EXPECT_TRUE(t->Upload(pixels, 4, kFormatBgra, 1, 1, 0));
        return t;
    }
    Context3DIndexBuffer* Indices(const std::vector<uint16_t>& values) {
        Context3DIndexBuffer* b = Own(c.CreateIndexBuffer(int32_t(values.size()), 0));
        b->Upload(values.data(), 0, int32_t(values.size()));
        return b;
    }
    // The draw the fixture records: two triangles of the index buffer.
    Context3DRenderState Draw() {
        Context3DRenderState s = c.RecordingState();
        s.command = kCommandDraw;
        s.indexBuffer = indices;
        s.firstIndex = 0;
        s.numTriangles = 2;
        return s;
    }
    uint64_t TokenOf(Context3DProgram* p, int sampler) { return p->m_fragmentSummary.samplerTokens[sampler]; }
    // Binds a texture as colour output i with a 4 x 4 target description.
    void Output(Context3DRenderState& s, int i, Context3DTextureBase* t) {
        s.colorOutputs[i].texture = t;
        s.colorOutputs[i].surfaceSelector = 0;
        s.colorOutputs[i].target = {4, 4, 0, 0, 1, 1};
        if (i == 0) s.activeTarget = s.colorOutputs[0].target;
    }

    RecordingContext3D c, elsewhere;
    std::vector<Context3DResource*> owned;
    Context3DProgram *program, *twoSamplers, *depthWriting;
    Context3DTexture *texture, *other;
    Context3DVertexBuffer* vertices;
    Context3DIndexBuffer* indices;
};

struct Row {
    const char* what;
    int32_t id;
    std::vector<int32_t> arguments;
    bool range;
    std::function<void(Scene&, Context3DRenderState&)> change;
    bool clear = true;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"no back buffer", 3698, {}, false, [](Scene&, Context3DRenderState& s) { s.backBuffer.width = 0; }},
        {"back buffer not cleared", 3692, {}, false, [](Scene&, Context3DRenderState&) {}, false},
        {"no program", 3600, {}, false, [](Scene&, Context3DRenderState& s) { s.program = nullptr; }},
        {"no index buffer", 3601, {}, false, [](Scene&, Context3DRenderState& s) { s.indexBuffer = nullptr; }},
        {"index buffer partly uploaded",
         3601,
         {},
         false,
         [](Scene& f, Context3DRenderState&) {
             f.indices->m_pending.Reset(6);
             f.indices->m_pending.MarkUploaded(0, 3);
         }},
        {"too many triangles",
         3602,
         {16777216, 0},
         false,
         [](Scene&, Context3DRenderState& s) { s.numTriangles = 16777216; }},
        {"indices past the buffer",
         3603,
         {2, 0, 5},
         true,
         [](Scene& f, Context3DRenderState& s) {
             s.indexBuffer = f.Indices({0, 1, 2, 3, 0});
         }},
        {"sampled texture is the target",
         3604,
         {0},
         false,
         [](Scene& f, Context3DRenderState& s) { f.Output(s, 0, f.texture); }},
        {"texture of another context",
         3605,
         {1},
         false,
         [](Scene& f, Context3DRenderState& s) {
             s.samplerTextures[1] = f.Own(f.elsewhere.CreateTexture(4, 4, kFormatBgra, false, 0));
         }},
        {"texture on an unused sampler",
         3697,
         {1},
         false,
         [](Scene& f, Context3DRenderState& s) { s.samplerTextures[1] = f.other; }},
        {"2D texture on a cube sampler",
         3754,
         {0},
         false,
         [](Scene&, Context3DRenderState& s) { s.samplerTokens[0] |= uint64_t(1) << 44; }},
        {"cube texture with repeat",
         3753,
         {0},
         false,
         [](Scene& f, Context3DRenderState& s) {
             Context3DCubeTexture* cube = f.Own(f.c.CreateCubeTexture(4, kFormatBgra, false, 0));
             for (int face = 0; face < 6; ++face) cube->MarkAllLevelsLoaded(face);
             s.samplerTextures[0] = cube;
             s.samplerTokens[0] =
                 (s.samplerTokens[0] & ~(uint64_t(0xFF) << 44)) | uint64_t(1) << 44 | uint64_t(1) << 52;
         }},
        {"rectangle texture with mip levels",
         3755,
         {0},
         false,
         [](Scene& f, Context3DRenderState& s) {
             Context3DRectangleTexture* r = f.Own(f.c.CreateRectangleTexture(5, 3, kFormatBgra, false));
             r->MarkAllLevelsLoaded(0);
             s.samplerTextures[0] = r;
             s.samplerTokens[0] |= uint64_t(1) << 56;
         }},
        {"video texture with mip levels",
         3778,
         {0},
         false,
         [](Scene& f, Context3DRenderState& s) {
             Context3DVideoTexture* v = f.Own(f.c.CreateVideoTexture());
             v->SetSize(8, 8);
             s.samplerTextures[0] = v;
             s.samplerTokens[0] |= uint64_t(2) << 56;
         }},
        {"format other than the sampler's",
         3763,
         {},
         false,
         [](Scene& f, Context3DRenderState&) { f.texture->m_requestedFormat = kFormatRgFloat; }},
        {"texture never uploaded",
         3700,
         {0},
         false,
         [](Scene& f, Context3DRenderState& s) { s.samplerTextures[0] = f.Texture2D(4, 4, 0, false); }},
        {"streaming texture without level 0",
         3713,
         {0},
         false,
         [](Scene& f, Context3DRenderState& s) {
             Context3DTexture* t = f.Texture2D(4, 4, 2, false);
             t->m_uploadLevel = 2;
             const uint8_t pixel[4] = {};
             t->Upload(pixel, 4, kFormatBgra, 1, 1, 0);
             s.samplerTextures[0] = t;
         }},
        {"one texture, two sampler settings",
         3695,
         {1, 0},
         false,
         [](Scene& f, Context3DRenderState& s) {
             s.program = f.twoSamplers;
             s.samplerTokens[0] = f.TokenOf(f.twoSamplers, 0);
             s.samplerTokens[1] = f.TokenOf(f.twoSamplers, 1);
             s.samplerTextures[1] = f.texture;
         }},
        {"buffer on an unread stream",
         3607,
         {3},
         false,
         [](Scene& f, Context3DRenderState& s) {
             s.streams[3] = {0, f.vertices, kVertexFloat2};
         }},
        {"vertex buffer partly uploaded",
         3608,
         {0},
         false,
         [](Scene& f, Context3DRenderState&) {
             f.vertices->m_pending.Reset(4);
             f.vertices->m_pending.MarkUploaded(1, 3);
         }},
        {"index past the vertices",
         3609,
         {0},
         true,
         [](Scene& f, Context3DRenderState& s) {
             s.indexBuffer = f.Indices({0, 1, 4, 0, 2, 3});
         }},
        {"element past the vertex", 3610, {1}, true, [](Scene&, Context3DRenderState& s) { s.streams[1].offset = 20; }},
        {"attribute without a buffer",
         3611,
         {1},
         false,
         [](Scene&, Context3DRenderState& s) {
             s.streams[1] = {0, nullptr, 0};
         }},
        {"scissor off the target",
         3706,
         {},
         false,
         [](Scene&, Context3DRenderState& s) {
             s.scissorX = 64;
             s.scissorY = 0;
             s.scissorWidth = 10;
             s.scissorHeight = 10;
         }},
        {"depth written without a depth buffer",
         3776,
         {},
         false,
         [](Scene& f, Context3DRenderState& s) {
             s.program = f.depthWriting;
             s.samplerTextures[0] = nullptr;
             s.backBuffer.depthAndStencil = 0;
         }},
        {"streaming texture as the target",
         3712,
         {},
         false,
         [](Scene& f, Context3DRenderState& s) { f.Output(s, 0, f.Texture2D(4, 4, 1)); }},
        {"second output not written",
         3774,
         {},
         false,
         [](Scene& f, Context3DRenderState& s) {
             f.Output(s, 0, f.Texture2D(4, 4));
             f.Output(s, 1, f.Texture2D(4, 4));
         }},
        {"target format not renderable",
         3746,
         {},
         false,
         [](Scene& f, Context3DRenderState& s) {
             Context3DTexture* t = f.Texture2D(4, 4);
             t->m_requestedFormat = kFormatCompressed;
             f.Output(s, 0, t);
         }},
        {"second output without the first",
         3728,
         {},
         false,
         [](Scene& f, Context3DRenderState& s) { f.Output(s, 1, f.Texture2D(4, 4)); }},
        {"outputs of different sizes",
         3729,
         {},
         false,
         [](Scene& f, Context3DRenderState& s) {
             f.Output(s, 0, f.Texture2D(4, 4));
             f.Output(s, 1, f.Texture2D(8, 8));
             s.colorOutputs[1].target.width = 8;
         }},
        {"one texture on two outputs",
         3730,
         {},
         false,
         [](Scene& f, Context3DRenderState& s) {
             Context3DTexture* t = f.Texture2D(4, 4);
             f.Output(s, 0, f.Texture2D(4, 4));
             f.Output(s, 1, t);
             f.Output(s, 2, t);
         }},
        {"second output in a baseline profile",
         3779,
         {},
         false,
         [](Scene& f, Context3DRenderState& s) {
             f.c.SetProfile(1);
             f.Output(s, 0, f.Texture2D(4, 4));
             f.Output(s, 1, f.Texture2D(4, 4));
         }},
        {"second output in a baseline profile, older content",
         3724,
         {},
         false,
         [](Scene& f, Context3DRenderState& s) {
             f.c.SetProfile(1);
             f.c.SetContentVersion(29);
             f.Output(s, 0, f.Texture2D(4, 4));
             f.Output(s, 1, f.Texture2D(4, 4));
         }},
    };
    return rows;
}

TEST(Context3DValidation, TheFixtureIsAValidDraw) {
    Scene f;
    Context3DRenderState s = f.Draw();
    FirstRaised toplevel;
    EXPECT_TRUE(f.c.ValidateDraw(s, &toplevel));
    EXPECT_TRUE(toplevel.raised.empty());
    EXPECT_TRUE(f.c.DrawTriangles(f.indices, 2, 0, true));
    ASSERT_EQ(f.c.executed.size(), 2u);
}

TEST(Context3DValidation, EveryIdIsRaisedWithItsArguments) {
    for (const Row& row : Rows()) {
        Scene f(row.clear);
        Context3DRenderState s = f.Draw();
        row.change(f, s);
        FirstRaised toplevel;
        EXPECT_FALSE(f.c.ValidateDraw(s, &toplevel)) << row.what;
        ASSERT_FALSE(toplevel.raised.empty()) << row.what;
        const Raised& r = toplevel.raised.front();
        EXPECT_EQ(r.id, row.id) << row.what;
        EXPECT_EQ(r.arguments, row.arguments) << row.what;
        EXPECT_EQ(r.range, row.range) << row.what;
    }
}

TEST(Context3DValidation, WithoutAToplevelTheSameFixturesFail) {
    for (const Row& row : Rows()) {
        Scene f(row.clear);
        Context3DRenderState s = f.Draw();
        row.change(f, s);
        EXPECT_FALSE(f.c.ValidateDraw(s, nullptr)) << row.what;
    }
}

TEST(Context3DValidation, ReadbackNeedsAClearedTarget) {
    Scene uncleared(false);
    FirstRaised toplevel;
    EXPECT_FALSE(uncleared.c.ValidateReadback(&toplevel));
    ASSERT_FALSE(toplevel.raised.empty());
    EXPECT_EQ(toplevel.raised.front().id, 3692);
    EXPECT_FALSE(uncleared.c.ValidateReadback(nullptr));
    Scene cleared;
    EXPECT_TRUE(cleared.c.ValidateReadback(nullptr));
    RecordingContext3D unconfigured;
    EXPECT_FALSE(unconfigured.ValidateReadback(nullptr)) << "no back buffer";
}

// A texture target that was never cleared is drawn into freely by the baseline profiles only
// (0-2); from the standard-constrained profile on the draw needs the target cleared first.
TEST(Context3DValidation, UnclearedTextureTargetsByProfile) {
    const struct {
        int32_t profile;
        bool passes;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {5, false}};
    for (const auto& c : cases) {
        RecordingContext3D context(c.profile);
        const uint64_t noCompatChecks = 0;
        context.SetCompatFlags(&noCompatChecks);
        context.ConfigureBackBuffer(64, 64, 0, true, kScale);
        Context3DTexture* target = context.CreateTexture(4, 4, kFormatBgra, true, 0);
        Context3DRenderState s = context.RecordingState();
        s.colorOutputs[0].texture = target;
        s.colorOutputs[0].target = {4, 4, 0, 0, 1, 1};
        FirstRaised toplevel;
        EXPECT_EQ(context.ValidateCleared(s, &toplevel), c.passes) << "profile " << c.profile;
        if (!c.passes) {
            ASSERT_EQ(toplevel.raised.size(), 1u) << "profile " << c.profile;
            EXPECT_EQ(toplevel.raised.front().id, 3692);
        }
        target->Release();
    }
}

// The core refuses extra colour outputs by the profile itself, in the baseline profiles (0-2): the
// standard-constrained profile (3) passes though its shader limits are the baseline-extended ones.
// (The script class refuses them up to profile 3 before the core sees them.)
TEST(Context3DValidation, SecondColourOutputsByProfile) {
    const struct {
        int32_t profile;
        bool passes;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {4, true}, {5, true}};
    for (const auto& c : cases) {
        RecordingContext3D context(c.profile);
        context.ConfigureBackBuffer(64, 64, 0, true, kScale);
        Context3DTexture* first = context.CreateTexture(4, 4, kFormatBgra, true, 0);
        Context3DTexture* second = context.CreateTexture(4, 4, kFormatBgra, true, 0);
        Context3DRenderState s = context.RecordingState();
        s.colorOutputs[0] = {first, 0, {4, 4, 0, 0, 1, 1}};
        s.colorOutputs[1] = {second, 0, {4, 4, 0, 0, 1, 1}};
        FirstRaised toplevel;
        EXPECT_EQ(context.ValidateRenderTargets(s, &toplevel), c.passes) << "profile " << c.profile;
        if (!c.passes) {
            ASSERT_EQ(toplevel.raised.size(), 1u) << "profile " << c.profile;
            EXPECT_EQ(toplevel.raised.front().id, 3779);
        }
        first->Release();
        second->Release();
    }
}

TEST(Context3DValidation, ExecutionQueries) {
    Scene f;
    Context3DRenderState s = f.Draw();
    // Anisotropic filtering without mip levels runs as linear.
    s.samplerTokens[0] = (s.samplerTokens[0] & ~(uint64_t(15) << 60)) | uint64_t(4) << 60;
    ASSERT_TRUE(f.c.ValidateDraw(s, nullptr));
    EXPECT_EQ(s.samplerTokens[0] >> 60 & 15, 1u);

    EXPECT_FALSE(Context3D::IsNoOpCommand(s));
    s.culling = kFaceFrontAndBack;
    EXPECT_TRUE(Context3D::IsNoOpCommand(s));
    s.culling = kFaceNone;
    s.writeMask = 0;
    EXPECT_TRUE(Context3D::IsNoOpCommand(s)) << "no writes and a stencil that changes nothing";
    s.stencilBack = {kCompareAlways, kStencilKeep, kStencilKeep, kStencilIncrementSaturate};
    s.stencilFront = s.stencilBack;
    EXPECT_FALSE(Context3D::IsNoOpCommand(s));
    EXPECT_EQ(Context3D::GetStencilMode(s), 1);
    s.stencilFront = {kCompareLess, kStencilKeep, kStencilKeep, kStencilKeep};
    EXPECT_EQ(Context3D::GetStencilMode(s), 3);
    s.culling = kFaceBack;
    EXPECT_EQ(Context3D::GetStencilMode(s), 2);
    s.culling = kFaceFront;
    EXPECT_EQ(Context3D::GetStencilMode(s), 1);
    s.backBuffer.depthAndStencil = 0;
    EXPECT_EQ(Context3D::GetStencilMode(s), 0);

    EXPECT_TRUE(Context3D::IsSingleLevelSampler(0));
    EXPECT_FALSE(Context3D::IsSingleLevelSampler(uint64_t(1) << 56));
    EXPECT_FALSE(Context3D::IsSingleLevelSampler(uint64_t(1) << 16));
    EXPECT_FALSE(Context3D::IsSingleLevelSampler(uint64_t(1) << 44));
}

}  // namespace
