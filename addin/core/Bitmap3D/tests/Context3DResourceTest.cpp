#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Bitmap3D/Context3DNULL.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "platform/testing/TraceRecorder.h"

namespace {

class TestContext : public Context3DNULL {
public:
    TestContext(int32_t profile = 4) : Context3DNULL(kModeEmpty, profile) {}
    bool ExecuteState() override {
        executed.push_back(*ExecutingState());
        if (executed.back().command == kCommandClear) AccumulateClearMask(executed.back());
        return true;
    }
    bool CanDraw() override { return canDraw; }
    void OnProgramChanged() override { ++programChanges; }
    std::vector<Context3DRenderState> executed;
    bool canDraw = true;
    int programChanges = 0;
};

// Resources that say when they are deleted and what they were told.
struct Log {
    std::vector<std::string> events;
};

class TestTexture : public Context3DTexture {
public:
    TestTexture(Context3D* owner, Log& log, const char* name, int32_t w = 64, int32_t h = 32)
        : Context3DTexture(owner), m_log(log), m_name(name) {
        m_width = w;
        m_height = h;
        m_format = kFormatBgra;
        if (owner) owner->RegisterResource(this);
    }
    ~TestTexture() override { m_log.events.push_back(m_name + " deleted"); }
    bool Realize() override { return realizes; }
    bool Upload(const uint8_t*, int32_t, int32_t, int32_t, int32_t, uint32_t) override { return true; }
    bool IsComplete(bool) const override { return true; }
    void MarkAllLevelsLoaded(int32_t face) override {
        m_log.events.push_back(m_name + " loaded face " + std::to_string(face));
    }
    void DetachFromContext() override {
        m_log.events.push_back(m_name + " detached");
        Context3DTexture::DetachFromContext();
    }
    bool realizes = true;

private:
    Log& m_log;
    std::string m_name;
};

class TestIndexBuffer : public Context3DIndexBuffer {
public:
    TestIndexBuffer(Context3D* owner, int32_t n) : Context3DIndexBuffer(owner) {
        m_numIndices = n;
        owner->RegisterResource(this);
    }
    bool Upload(const uint16_t*, int32_t, int32_t) override { return true; }
    bool UploadFromWords(const uint32_t*, int32_t, int32_t) override { return true; }
    bool Allocate(int32_t) override { return true; }
};

class TestVertexBuffer : public Context3DVertexBuffer {
public:
    explicit TestVertexBuffer(Context3D* owner) : Context3DVertexBuffer(owner) { owner->RegisterResource(this); }
    bool UploadBytes(const uint8_t*, int32_t, int32_t, int32_t) override { return true; }
    bool UploadNumbers(const double*, int32_t, int32_t) override { return true; }
    bool Allocate(int32_t, int32_t) override { return true; }
};

class TestProgram : public Context3DProgram {
public:
    explicit TestProgram(Context3D* owner) : Context3DProgram(owner) { owner->RegisterResource(this); }
    bool IsValid() const override { return true; }
    bool Upload(const uint8_t*, size_t, const uint8_t*, size_t, Context3DToplevel*, ShaderErrorContext&) override {
        return true;
    }
};

class RangeToplevel : public Context3DToplevel {
public:
    void ThrowRangeError(int32_t id) override { ids.push_back(id); }
    void ThrowError(int32_t id) override { ids.push_back(-id); }
    std::vector<int32_t> ids;
};

const float kScale[3] = {1, 1, 1};

TEST(Context3DResources, RegistryKeepsOrderAndDetachesWhatOutlivesTheContext) {
    Log log;
    TraceRecorder trace;
    auto* context = new TestContext;
    auto* a = new TestTexture(context, log, "a");
    auto* b = new TestTexture(context, log, "b");
    auto* c = new TestTexture(context, log, "c");
    EXPECT_EQ(a->UID(), 2u);
    EXPECT_EQ(c->UID(), 4u);
    b->Release();
    EXPECT_EQ(context->RegisteredResources(), 2u);
    // The context goes first: the survivors are detached, last first, and later deleted without it.
    delete context;
    EXPECT_EQ(log.events, (std::vector<std::string>{"b deleted", "c detached", "a detached"}));
    EXPECT_EQ(trace.lines().size(), 2u);
    EXPECT_NE(trace.lines()[0].find("(type 1) still with stage..."), std::string::npos);
    EXPECT_EQ(a->Owner(), nullptr);
    a->Release();
    c->Release();
    EXPECT_EQ(log.events.back(), "c deleted");
}

TEST(Context3DResources, UnregisteringAStrangerDropsTheLastEntry) {
    Log log;
    TestContext context;
    auto* a = new TestTexture(&context, log, "a");
    TestTexture stranger(nullptr, log, "s");
    TraceRecorder trace;
    context.UnregisterResource(&stranger);
    EXPECT_EQ(trace.assertFailures(), 1);
    EXPECT_EQ(context.RegisteredResources(), 0u);
    a->DetachFromContext();
    a->Release();
}

TEST(Context3DResources, BoundResourcesLiveUntilUnbound) {
    Log log;
    TestContext context;
    RangeToplevel top;
    auto* t = new TestTexture(&context, log, "t");
    ASSERT_TRUE(context.SetTextureAt(15, t, &top));
    t->Release();  // the creator lets go; the recorded state still holds it
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(t->RefCount(), 1);
    EXPECT_FALSE(context.SetTextureAt(16, t, &top));
    ASSERT_TRUE(context.SetTextureAt(15, nullptr, &top));
    EXPECT_EQ(log.events, (std::vector<std::string>{"t deleted"}));

    auto* v = new TestVertexBuffer(&context);
    ASSERT_TRUE(context.SetVertexBufferAt(2, v, 3, kVertexFloat3, &top));
    EXPECT_EQ(context.RecordingState().streams[2].offset, 12);
    EXPECT_EQ(context.RecordingState().streams[2].format, kVertexFloat3);
    ASSERT_TRUE(context.SetVertexBufferAt(2, nullptr, 3, kVertexFloat3, &top));
    EXPECT_EQ(context.RecordingState().streams[2].format, 0);
    EXPECT_EQ(v->RefCount(), 1);
    EXPECT_FALSE(context.SetVertexBufferAt(-1, v, 0, kVertexFloat1, &top));
    EXPECT_EQ(top.ids, (std::vector<int32_t>{2006, 2006}));
    v->Release();
}

TEST(Context3DResources, DrawTriangles) {
    TestContext context;
    auto* indices = new TestIndexBuffer(&context, 300);
    EXPECT_TRUE(context.DrawTriangles(indices, -1, 0, false));
    ASSERT_EQ(context.executed.size(), 1u);
    EXPECT_EQ(context.executed[0].command, kCommandDraw);
    EXPECT_EQ(context.executed[0].numTriangles, 100);
    EXPECT_EQ(context.executed[0].indexBuffer, indices);
    EXPECT_TRUE(context.DrawTriangles(indices, 7, 6, true));
    EXPECT_EQ(context.executed[1].firstIndex, 6);
    context.canDraw = false;
    EXPECT_FALSE(context.DrawTriangles(indices, 1, 0, true));
    EXPECT_EQ(context.executed.size(), 2u);
    EXPECT_EQ(indices->RefCount(), 2);
    EXPECT_FALSE(context.DrawTriangles(nullptr, 1, 0, true));
    EXPECT_EQ(indices->RefCount(), 1);
    // A clear drops the index buffer too.
    context.canDraw = true;
    ASSERT_TRUE(context.DrawTriangles(indices, 1, 0, true));
    ASSERT_TRUE(context.Clear(0, kClearColor, true, 0, 0, 0, 1, 1));
    EXPECT_EQ(indices->RefCount(), 1);
    indices->Release();
}

TEST(Context3DResources, ProgramSamplerSettings) {
    TestContext context;
    ASSERT_TRUE(context.SetSamplerStateAt(0, 1, 1, 2, nullptr));
    ASSERT_TRUE(context.SetSamplerStateAt(1, 1, 1, 2, nullptr));
    ASSERT_TRUE(context.SetSamplerStateAt(2, 1, 1, 2, nullptr));
    const uint64_t settings = uint64_t(1) << 60 | uint64_t(2) << 56 | uint64_t(1) << 52;
    auto* program = new TestProgram(&context);
    const uint64_t sampler = uint64_t(kPixasmSampler) << 32;
    program->m_fragmentSummary.samplerTokens[0] = sampler | uint64_t(3) << 60 | 0;  // its own settings
    program->m_fragmentSummary.samplerTokens[1] = sampler | uint64_t(4) << 48 | 1;  // ignore-sampler
    program->m_fragmentSummary.samplerTokens[2] = 0;                                // unused
    context.SetProgram(program);
    context.SetProgram(program);
    EXPECT_EQ(context.programChanges, 1);
    const Context3DRenderState& s = context.RecordingState();
    EXPECT_EQ(s.samplerTokens[0], sampler | uint64_t(3) << 60);
    EXPECT_EQ(s.samplerTokens[1], sampler | uint64_t(4) << 48 | 1 | settings);
    EXPECT_EQ(s.samplerTokens[2], settings) << "an unused sampler keeps its settings with type 0";
    program->m_fragmentSummary.samplerTokens[2] = sampler;
    context.RefreshProgramSamplers(program);
    EXPECT_EQ(s.samplerTokens[2], sampler);
    program->Release();
    EXPECT_EQ(program->RefCount(), 1);
    context.SetProgram(nullptr);
    EXPECT_EQ(context.programChanges, 2);
}

TEST(Context3DResources, RenderToTexture) {
    Log log;
    TestContext context(4);
    TestContext other;
    ASSERT_TRUE(context.ConfigureBackBuffer(128, 96, 0, true, kScale));
    auto* t = new TestTexture(&context, log, "t", 64, 32);
    auto* stranger = new TestTexture(&other, log, "x");
    auto* empty = new TestTexture(&context, log, "e", 0, 0);
    TraceRecorder trace;

    EXPECT_FALSE(context.SetRenderToTexture(stranger, false, 0, 0, 0));
    EXPECT_FALSE(context.SetRenderToTexture(empty, false, 0, 0, 0));
    EXPECT_FALSE(context.SetRenderToTexture(t, false, 0, 0, 4));
    EXPECT_EQ(trace.assertFailures(), 1);
    t->realizes = false;
    EXPECT_FALSE(context.SetRenderToTexture(t, false, 0, 0, 0));
    t->realizes = true;

    ASSERT_TRUE(context.SetRenderToTexture(t, true, 3, 2, 0));
    const Context3DRenderState& s = context.RecordingState();
    EXPECT_EQ(s.activeTarget.width, 64);
    EXPECT_EQ(s.activeTarget.height, 32);
    EXPECT_EQ(s.activeTarget.antiAlias, 2);
    EXPECT_EQ(t->RefCount(), 2);
    ASSERT_TRUE(context.SetRenderToTexture(t, true, 3, 2, 0));
    EXPECT_EQ(t->RefCount(), 2);

    // A clear of the target marks it and counts for render-to-texture, not for the back buffer.
    ASSERT_TRUE(context.Clear(0, kClearColor, true, 0, 0, 0, 1, 1));
    EXPECT_TRUE(t->m_cleared);
    EXPECT_TRUE(t->m_freshTarget);
    EXPECT_EQ(context.BackBufferClearedMask(), 0);
    ASSERT_TRUE(context.SetRenderToTexture(nullptr, false, 0, 0, 0));
    EXPECT_EQ(log.events, (std::vector<std::string>{"t loaded face 3"}));
    EXPECT_EQ(s.activeTarget.width, 128);
    EXPECT_EQ(t->RefCount(), 1);

    // A present unbinds every output.
    ASSERT_TRUE(context.SetRenderToTexture(t, false, 0, 0, 2));
    RangeToplevel top;
    bool first;
    ASSERT_TRUE(context.Clear(0, kClearColor, true, 0, 0, 0, 1, 1));
    context.BasePresentNotify(true, &top, first);
    EXPECT_EQ(s.colorOutputs[2].texture, nullptr);
    EXPECT_EQ(t->RefCount(), 1);
    EXPECT_TRUE(top.ids.empty());

    t->Release();
    empty->Release();
    stranger->Release();
}

TEST(Context3DResources, AResourceTheStageHoldsIsDeletedAtALaterPresent) {
    Log log;
    TraceRecorder trace;
    RangeToplevel top;
    bool first;
    auto* context = new TestContext;
    auto* t = new TestTexture(context, log, "t");
    t->AddStageHold();
    t->Release();  // script disposes it while the render stage still draws with it
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(context->DelayedDeletions(), 1u);
    EXPECT_TRUE(trace.contains("Push for delay deletion kavrik gpu resource 0x2 (1 left in queue).\n"));
    ASSERT_TRUE(context->Clear(0, kClearColor, true, 0, 0, 0, 1, 1));
    context->BasePresentNotify(true, &top, first);
    EXPECT_TRUE(trace.contains(" failed.\n"));
    EXPECT_TRUE(log.events.empty());
    t->ReleaseStageHold();
    ASSERT_TRUE(context->Clear(0, kClearColor, true, 0, 0, 0, 1, 1));
    context->BasePresentNotify(true, &top, first);
    EXPECT_TRUE(trace.contains(" success (0 left in queue).\n"));
    EXPECT_EQ(log.events, (std::vector<std::string>{"t deleted"}));
    EXPECT_EQ(context->RegisteredResources(), 0u);

    // Held to the end: the context's destruction deletes it anyway.
    auto* u = new TestTexture(context, log, "u");
    u->AddStageHold();
    u->Release();
    delete context;
    EXPECT_TRUE(trace.contains(" success (forced, 0 left in queue).\n"));
    EXPECT_EQ(log.events.back(), "u deleted");
    EXPECT_EQ(trace.assertFailures(), 0);
}

TEST(Context3DResources, StageHoldMistakes) {
    Log log;
    TestContext context;
    TraceRecorder trace;
    TestTexture orphan(nullptr, log, "o");
    orphan.AddStageHold();
    orphan.ReleaseStageHold();
    auto* t = new TestTexture(&context, log, "t");
    t->ReleaseStageHold();
    EXPECT_EQ(t->m_stageHolds, -1);
    EXPECT_EQ(trace.assertFailures(), 3);
    t->m_stageHolds = 0;
    t->Release();
    EXPECT_EQ(log.events, (std::vector<std::string>{"t deleted"}));
}

}  // namespace
