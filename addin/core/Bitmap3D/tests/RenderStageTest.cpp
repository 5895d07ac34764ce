// The render stage's choice of surfaces and its cache of render-to-texture surfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Bitmap3D/testing/RecordingContext3D.h"
#include "platform/testing/TraceRecorder.h"

namespace {

// A surface that remembers its configuration and every call.
class LogSurface : public Context3DRenderSurface {
public:
    explicit LogSurface(std::vector<std::string>& log, int id) : m_log(log), m_id(id) {}
    ~LogSurface() override { m_log.push_back("delete " + std::to_string(m_id)); }
    bool Matches(int32_t w, int32_t h, int32_t aa, bool depth, int32_t format, int32_t variant, int32_t*,
                 int32_t*) const override {
        return configured && w == m_w && h == m_h && aa == m_aa && depth == m_depth && format == m_format &&
               variant == m_variant;
    }
    bool Configure(int32_t w, int32_t h, int32_t aa, bool depth, int32_t format, int32_t variant, bool) override {
        m_w = w, m_h = h, m_aa = aa, m_depth = depth, m_format = format, m_variant = variant;
        configured = true;
        m_log.push_back("configure " + std::to_string(m_id) + " " + std::to_string(w) + "x" + std::to_string(h));
        return true;
    }
    bool BindTarget(Context3DTextureBase*, int32_t face) override {
        m_log.push_back("bind " + std::to_string(m_id) + " face " + std::to_string(face));
        return true;
    }
    void Resolve(Context3DTextureBase*, int32_t) override { m_log.push_back("resolve " + std::to_string(m_id)); }
    bool AttachColor(Context3DTextureBase*, int32_t, int32_t i) override {
        m_log.push_back("attach " + std::to_string(i));
        return true;
    }
    void DetachColor(Context3DTextureBase*, int32_t, int32_t i) override {
        m_log.push_back("detach " + std::to_string(i));
    }
    bool configured = false;

private:
    std::vector<std::string>& m_log;
    int m_id;
    int32_t m_w = 0, m_h = 0, m_aa = 0, m_format = 0, m_variant = 0;
    bool m_depth = false;
};

class StageContext : public RecordingContext3D {
public:
    explicit StageContext(int32_t profile = 4) : RecordingContext3D(profile), back(log, 0) {
        Stage().SetBackBuffer(&back);
    }
    ~StageContext() override {
        Destroy();
        Stage().ClearCache();
        Stage().SetBackBuffer(nullptr);
    }
    Context3DRenderSurface* CreateRenderSurface(int32_t) override { return new LogSurface(log, ++made); }
    bool ExecuteState() override {
        bool changed = true;
        chosen.push_back(Stage().SelectSurface(changed));
        changes.push_back(changed);
        if (ExecutingState()->command == kCommandClear) AccumulateClearMask(*ExecutingState());
        return chosen.back() != nullptr;
    }
    void ClearInto(Context3DTextureBase* t, int32_t face = 0) {
        SetRenderToTexture(t, false, face, 0, 0);
        Clear(0, kClearColor, true, 0, 0, 0, 1, 1);
    }
    std::vector<std::string> log;
    LogSurface back;
    int made = 0;
    std::vector<Context3DRenderSurface*> chosen;
    std::vector<bool> changes;
};

const float kScale[3] = {1, 1, 1};

size_t Count(const std::vector<std::string>& log, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : log) n += line.rfind(prefix, 0) == 0;
    return n;
}

TEST(RenderStage, TwoTargetsOfOneSizeShareAnEntryAndFlushOnEverySwitch) {
    StageContext c;
    c.ConfigureBackBuffer(64, 64, 0, false, kScale);
    Context3DTexture* a = c.CreateTexture(32, 32, kFormatBgra, true, 0);
    Context3DTexture* b = c.CreateTexture(32, 32, kFormatBgra, true, 0);
    for (int i = 0; i < 3; ++i) {
        c.ClearInto(a);
        c.ClearInto(b);
    }
    EXPECT_EQ(c.made, 1);
    EXPECT_EQ(c.Stage().CachedSurfaces(), 1);
    EXPECT_EQ(Count(c.log, "resolve 1"), 5u) << "each switch resolves the previous target";
    EXPECT_EQ(a->m_mipmapsPending, 1u);
    // The same target again is no change.
    c.ClearInto(b);
    EXPECT_FALSE(c.changes.back());
    // Back to the back buffer: flushed, then the back buffer (configured once).
    c.SetRenderToTexture(nullptr, false, 0, 0, 0);
    c.Clear(0, kClearColor, true, 0, 0, 0, 1, 1);
    EXPECT_EQ(c.chosen.back(), &c.back);
    EXPECT_TRUE(c.changes.back());
    c.Clear(0, kClearColor, true, 0, 0, 0, 1, 1);
    EXPECT_FALSE(c.changes.back()) << "the unchanged back buffer";
    EXPECT_EQ(Count(c.log, "configure 0"), 1u);
    a->Release();
    b->Release();
}

TEST(RenderStage, TheSeventeenthSizeOverflowsTheCache) {
    TraceRecorder trace;
    StageContext c;
    c.ConfigureBackBuffer(64, 64, 0, false, kScale);
    std::vector<Context3DTexture*> textures;
    for (int i = 0; i < 18; ++i) {
        textures.push_back(c.CreateTexture(8 + i, 8, kFormatBgra, true, 0));
        c.ClearInto(textures.back());
    }
    EXPECT_EQ(c.made, 16);
    EXPECT_EQ(c.Stage().CachedSurfaces(), 16);
    EXPECT_TRUE(trace.contains("PERFORMANCE WARNING: RenderStage swap buffer cache overflow.\n"));
    EXPECT_EQ(Count(c.log, "configure 16 "), 3u) << "the last entry takes each further size";
    for (Context3DTexture* t : textures) t->Release();
}

TEST(RenderStage, AnEntryUnusedForAFrameGoesAfterThePresent) {
    StageContext c;
    c.ConfigureBackBuffer(64, 64, 0, false, kScale);
    Context3DTexture* a = c.CreateTexture(16, 16, kFormatBgra, true, 0);
    Context3DTexture* b = c.CreateTexture(32, 32, kFormatBgra, true, 0);
    c.ClearInto(a);
    c.ClearInto(b);
    c.Present();
    c.ClearInto(b);  // the sweep keeps entries used since the last one and unmarks them
    c.Present();
    c.ClearInto(b);  // a went unused for a whole frame
    EXPECT_EQ(c.Stage().CachedSurfaces(), 1);
    EXPECT_EQ(Count(c.log, "delete 1"), 1u);
    // The entry in use stays through further frames.
    for (int frame = 0; frame < 3; ++frame) {
        c.Present();
        c.ClearInto(b);
    }
    EXPECT_EQ(Count(c.log, "delete 2"), 0u);
    a->Release();
    b->Release();
}

TEST(RenderStage, CubeFacesAndTheOutputsAProfileConsiders) {
    StageContext c;
    c.ConfigureBackBuffer(64, 64, 0, false, kScale);
    Context3DCubeTexture* cube = c.CreateCubeTexture(16, kFormatBgra, true, 0);
    c.ClearInto(cube, 3);
    c.SetRenderToTexture(nullptr, false, 0, 0, 0);
    c.Clear(0, kClearColor, true, 0, 0, 0, 1, 1);
    EXPECT_EQ(cube->m_mipmapsPending, 1u << 3);
    cube->Release();

    StageContext baseline(1);
    baseline.ConfigureBackBuffer(64, 64, 0, false, kScale);
    Context3DTexture* a = baseline.CreateTexture(16, 16, kFormatBgra, true, 0);
    Context3DTexture* b = baseline.CreateTexture(16, 16, kFormatBgra, true, 0);
    baseline.SetRenderToTexture(a, false, 0, 0, 0);
    baseline.SetRenderToTexture(b, false, 0, 0, 1);
    baseline.Clear(0, kClearColor, true, 0, 0, 0, 1, 1);
    EXPECT_EQ(Count(baseline.log, "attach"), 0u) << "only output 0 below the standard profiles";
    a->Release();
    b->Release();
}

// The stage binds four outputs by the profile itself, from the standard-constrained profile (3) on,
// though that profile's shader limits are the baseline-extended ones.
TEST(RenderStage, SecondOutputsAreAttachedFromTheStandardConstrainedProfileOn) {
    for (int32_t profile = 0; profile <= 5; ++profile) {
        StageContext c(profile);
        c.ConfigureBackBuffer(64, 64, 0, false, kScale);
        Context3DTexture* a = c.CreateTexture(16, 16, kFormatBgra, true, 0);
        Context3DTexture* b = c.CreateTexture(16, 16, kFormatBgra, true, 0);
        c.SetRenderToTexture(a, false, 0, 0, 0);
        c.SetRenderToTexture(b, false, 0, 0, 1);
        c.Clear(0, kClearColor, true, 0, 0, 0, 1, 1);
        EXPECT_EQ(Count(c.log, "attach 1"), profile >= 3 ? 1u : 0u) << "profile " << profile;
        a->Release();
        b->Release();
    }
}

}  // namespace
