#include <gtest/gtest.h>

#include <vector>

#include "core/Bitmap3D/Context3DNULL.h"
#include "platform/testing/TraceRecorder.h"

namespace {

// A back-end that keeps a copy of every state it is asked to execute.
class KeepingContext : public Context3DNULL {
public:
    explicit KeepingContext(int32_t profile = 4, uint32_t maxBackBuffer = 2048)
        : Context3DNULL(kModeEmpty, profile), m_maxBackBuffer(maxBackBuffer) {}
    bool ExecuteState() override {
        EXPECT_NE(ExecutingState(), nullptr);
        executed.push_back(*ExecutingState());
        if (executed.back().command == kCommandClear) AccumulateClearMask(executed.back());
        return result;
    }
    void Present() override {
        Context3D::Present();
        ++presents;
    }
    uint32_t GetMaxBackBufferSize() override { return m_maxBackBuffer; }
    bool SweepFlag() const { return m_sweepSwapBuffers; }
    void PlaceUID(uint32_t uid) { m_uid = uid; }

    std::vector<Context3DRenderState> executed;
    bool result = true;
    int presents = 0;

private:
    uint32_t m_maxBackBuffer;
};

class RecordingToplevel : public Context3DToplevel {
public:
    void ThrowRangeError(int32_t id) override { thrown.push_back({"RangeError", id}); }
    void ThrowError(int32_t id) override { thrown.push_back({"Error", id}); }
    std::vector<std::pair<std::string, int32_t>> thrown;
};

const float kScale[3] = {2.0f, 3.0f, 1.0f};

TEST(Context3D, AFreshStateHasTheDefaults) {
    KeepingContext c;
    const Context3DRenderState& s = c.RecordingState();
    EXPECT_EQ(s.blendSource, kBlendOne);
    EXPECT_EQ(s.blendDestination, kBlendZero);
    EXPECT_EQ(s.writeMask, 31);
    EXPECT_EQ(s.depthCompare, kCompareLess);
    EXPECT_EQ(s.stencilWriteMask, 255);
    EXPECT_EQ(s.stencilReadMask, 255);
    EXPECT_EQ(s.culling, 0);
    EXPECT_EQ(s.samplerTokens[15], 0u);
    EXPECT_EQ(s.vertexConstants[249][3], 0.0f);
    EXPECT_EQ(c.GetBackBufferWidth(), 0u);
}

TEST(Context3D, UIDsStartAtTwoAndWrapToOne) {
    KeepingContext c;
    EXPECT_EQ(c.NextUID(), 2u);
    for (uint32_t expected = 3; expected < 100; ++expected) ASSERT_EQ(c.NextUID(), expected);
    TraceRecorder trace;
    KeepingContext d;
    d.PlaceUID(4294967293u);
    uint32_t last = d.NextUID();
    EXPECT_EQ(last, 4294967294u);
    EXPECT_EQ(d.NextUID(), 1u);
    EXPECT_TRUE(trace.contains("Warning: Context3D UID wrap.\n"));
    EXPECT_EQ(d.NextUID(), 2u);
}

TEST(Context3D, BackBufferSizeLimits) {
    KeepingContext c(4, 8192);
    EXPECT_EQ(c.GetMaxBackBufferWidth(), 8192u);
    c.SetMaxBackBufferWidth(10);
    EXPECT_EQ(c.GetMaxBackBufferWidth(), 32u);
    c.SetMaxBackBufferWidth(20000);
    EXPECT_EQ(c.GetMaxBackBufferWidth(), 8192u);
    c.SetMaxBackBufferHeight(1000);
    EXPECT_TRUE(c.IsBackBufferHeightSupported(1000));
    EXPECT_FALSE(c.IsBackBufferHeightSupported(1001));
    EXPECT_FALSE(c.IsBackBufferWidthSupported(31));
    KeepingContext big(4, 100000);
    EXPECT_EQ(big.GetMaxBackBufferHeight(), 16384u);
}

TEST(Context3D, ConfigureBackBuffer) {
    struct Row {
        int32_t width, height, antiAlias;
        bool ok;
    } rows[] = {
        {31, 100, 0, false},  {100, 31, 0, false},   {2049, 100, 0, false}, {100, 2049, 0, false},
        {100, 100, 9, false}, {100, 100, -1, false}, {32, 32, 0, true},     {2048, 2048, 8, true},
    };
    for (const Row& row : rows) {
        KeepingContext c;
        EXPECT_EQ(c.ConfigureBackBuffer(row.width, row.height, row.antiAlias, true, kScale), row.ok) << row.width;
        EXPECT_EQ(c.GetBackBufferWidth(), row.ok ? uint32_t(row.width) : 0u);
        EXPECT_EQ(c.GetBackBufferHeight(), row.ok ? uint32_t(row.height) : 0u);
    }
    KeepingContext c;
    ASSERT_TRUE(c.ConfigureBackBuffer(640, 480, 2, true, kScale));
    const Context3DRenderState& s = c.RecordingState();
    EXPECT_EQ(s.backBuffer.scaleX, 2.0f);
    EXPECT_EQ(s.backBuffer.scaleY, 3.0f);
    EXPECT_EQ(s.activeTarget.width, 640);
    EXPECT_EQ(s.activeTarget.antiAlias, 2);
    // The same configuration again changes nothing, not even the scale.
    const float other[3] = {5, 5, 5};
    EXPECT_TRUE(c.ConfigureBackBuffer(640, 480, 2, true, other));
    EXPECT_EQ(s.backBuffer.scaleX, 2.0f);
    // A refused one leaves the back buffer unconfigured.
    EXPECT_FALSE(c.ConfigureBackBuffer(10, 480, 2, true, other));
    EXPECT_EQ(c.GetBackBufferWidth(), 0u);
}

TEST(Context3D, ReconfigureForgetsTheClearUnlessTheContentAsksOtherwise) {
    for (bool reset : {true, false}) {
        KeepingContext c;
        uint64_t flags = reset ? uint64_t(1) << kCompatBitResetClearedOnConfigure : 0;
        c.SetCompatFlags(&flags);
        ASSERT_TRUE(c.ConfigureBackBuffer(64, 64, 0, false, kScale));
        ASSERT_TRUE(c.Clear(0, 7, true, 0, 0, 0, 1, 1));
        EXPECT_EQ(c.BackBufferClearedMask(), 7);
        ASSERT_TRUE(c.ConfigureBackBuffer(128, 64, 0, false, kScale));
        EXPECT_EQ(c.BackBufferClearedMask(), reset ? 0 : 7);
    }
}

TEST(Context3D, StateSetters) {
    KeepingContext c;
    c.SetColorMask(true, false, true, false);
    c.SetDepthTest(false, kCompareGreater);
    const Context3DRenderState& s = c.RecordingState();
    EXPECT_EQ(s.writeMask, 0b00101);
    EXPECT_EQ(s.depthCompare, kCompareGreater);
    c.SetDepthTest(true, kCompareAlways);
    EXPECT_EQ(s.writeMask, 0b10101);

    c.SetStencilActions(kFaceNone, 1, 2, 3, 4);
    EXPECT_EQ(s.stencilBack.compareMode, 0);
    EXPECT_EQ(s.stencilFront.compareMode, 0);
    c.SetStencilActions(kFaceBack, kCompareEqual, kStencilZero, kStencilInvert, kStencilSet);
    EXPECT_EQ(s.stencilBack.actionOnBothPass, kStencilSet);
    EXPECT_EQ(s.stencilFront.compareMode, 0);
    c.SetStencilActions(kFaceFrontAndBack, kCompareNever, 1, 1, 1);
    EXPECT_EQ(s.stencilBack.compareMode, kCompareNever);
    EXPECT_EQ(s.stencilFront.compareMode, kCompareNever);

    // The reference is masked with the read mask unless the content keeps it raw.
    uint64_t none = 0, raw = uint64_t(1) << kCompatBitRawStencilReference;
    c.SetCompatFlags(&none);
    c.SetStencilReferenceValue(0xFF, 0x0F, 0xF0);
    EXPECT_EQ(s.stencilReference, 0x0F);
    EXPECT_EQ(s.stencilWriteMask, 0xF0);
    c.SetCompatFlags(&raw);
    c.SetStencilReferenceValue(0xFF, 0x0F, 0xF0);
    EXPECT_EQ(s.stencilReference, 0xFF);
    c.SetCompatFlags(nullptr);
    EXPECT_FALSE(c.ChecksTextureFormatStrictly());

    c.SetScissorRectangle(1, 2, 3, 4);
    EXPECT_EQ(s.scissorHeight, 4);
    c.SetBlendFactors(kBlendSourceAlpha, kBlendOneMinusSourceAlpha);
    EXPECT_EQ(s.blendDestination, kBlendOneMinusSourceAlpha);
}

TEST(Context3D, SamplerStateRewritesOnlyItsNibbles) {
    KeepingContext c;
    RecordingToplevel top;
    EXPECT_TRUE(c.SetSamplerStateAt(3, 2, 0x15, 1, &top));
    EXPECT_EQ(c.RecordingState().samplerTokens[3], uint64_t(5) << 60 | uint64_t(1) << 56 | uint64_t(2) << 52);
    EXPECT_FALSE(c.SetSamplerStateAt(16, 0, 0, 0, &top));
    EXPECT_FALSE(c.SetSamplerStateAt(-1, 0, 0, 0, nullptr));
    ASSERT_EQ(top.thrown.size(), 1u);
    EXPECT_EQ(top.thrown[0], (std::pair<std::string, int32_t>{"RangeError", 2006}));
}

TEST(Context3D, ProgramConstants) {
    KeepingContext c;
    RecordingToplevel top;
    std::vector<double> numbers(4 * 250, 0.5);
    numbers[0] = 1.25;
    EXPECT_TRUE(c.SetProgramConstantsFromVector(kProgramVertex, 0, numbers.data(), 250, &top));
    EXPECT_EQ(c.RecordingState().vertexConstants[0][0], 1.25f);
    EXPECT_EQ(c.RecordingState().vertexConstants[249][3], 0.5f);
    float bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(c.SetProgramConstantsFromBytes(kProgramFragment, 198, reinterpret_cast<uint8_t*>(bytes), 2, &top));
    EXPECT_EQ(c.RecordingState().fragmentConstants[199][3], 8.0f);
    EXPECT_TRUE(top.thrown.empty());

    struct Row {
        int32_t type, first, count;
        bool raises;
    } rows[] = {
        {kProgramFragment, 0, 201, true}, {kProgramFragment, 199, 2, true},      {kProgramVertex, -1, 1, true},
        {kProgramVertex, 0, -1, true},    {kProgramVertex, 2147483647, 2, true}, {2, 0, 1, false},
    };
    TraceRecorder trace;
    for (const Row& row : rows) {
        top.thrown.clear();
        EXPECT_FALSE(c.SetProgramConstantsFromVector(row.type, row.first, numbers.data(), row.count, &top));
        EXPECT_EQ(top.thrown.size(), row.raises ? 1u : 0u) << row.first;
        EXPECT_FALSE(c.SetProgramConstantsFromBytes(row.type, row.first, nullptr, row.count, nullptr));
    }
    EXPECT_EQ(trace.assertFailures(), 2);
    EXPECT_FALSE(c.SetProgramConstantsFromVector(kProgramVertex, 0, nullptr, 1, &top));
}

TEST(Context3D, ClearRunsAtOnceAndPresentNeedsAColourClear) {
    KeepingContext c;
    RecordingToplevel top;
    ASSERT_TRUE(c.ConfigureBackBuffer(64, 64, 0, true, kScale));
    EXPECT_TRUE(c.Clear(3, kClearDepth, false, 0.25f, 0.5f, 0.75f, 1.0f, 0.5f));
    ASSERT_EQ(c.executed.size(), 1u);
    EXPECT_EQ(c.executed[0].command, kCommandClear);
    EXPECT_EQ(c.executed[0].clearGreen, 0.5f);
    EXPECT_EQ(c.executed[0].clearStencil, 3);
    EXPECT_EQ(c.ExecutingState(), nullptr);

    // A depth-only clear does not count: with error checking the present raises 3692 and shows nothing.
    bool first = true;
    c.BasePresentNotify(true, &top, first);
    EXPECT_FALSE(first);
    ASSERT_EQ(top.thrown.size(), 1u);
    EXPECT_EQ(top.thrown[0].second, 3692);
    EXPECT_EQ(c.presents, 0);

    // Without it the frame is presented after a warning.
    TraceRecorder trace;
    c.BasePresentNotify(false, &top, first);
    EXPECT_EQ(c.presents, 1);
    EXPECT_EQ(trace.lines().size(), 1u);
    EXPECT_NE(trace.lines()[0].find("failed because the backbuffer did not clear"), std::string::npos);

    EXPECT_TRUE(c.Clear(0, kClearColor, true, 0, 0, 0, 1, 1));
    c.BasePresentNotify(true, &top, first);
    EXPECT_TRUE(first);
    EXPECT_TRUE(c.SweepFlag());
    EXPECT_TRUE(c.Clear(0, kClearColor, true, 0, 0, 0, 1, 1));
    c.BasePresentNotify(true, &top, first);
    EXPECT_FALSE(first) << "only the first of a run of cleared presents";
    EXPECT_EQ(c.PresentCount(), 3u);
    EXPECT_EQ(c.BackBufferClearedMask(), 0);

    c.BasePresentNotify(true, nullptr, first);
    EXPECT_EQ(c.PresentCount(), 3u);
    EXPECT_TRUE(trace.contains("Quorlet top level should not be null"));

    c.result = false;
    EXPECT_FALSE(c.Clear(0, kClearColor, true, 0, 0, 0, 1, 1));
}

TEST(Context3D, DrawCallsPerFrame) {
    KeepingContext c;
    RecordingToplevel top;
    for (uint32_t i = 0; i < kContext3DDrawCallLimit; ++i) ASSERT_TRUE(c.CountDrawCall());
    EXPECT_FALSE(c.CountDrawCall());
    bool first;
    ASSERT_TRUE(c.Clear(0, kClearColor, true, 0, 0, 0, 1, 1));
    c.BasePresentNotify(true, &top, first);
    EXPECT_TRUE(c.CountDrawCall());
}

TEST(Context3D, ResourceAccounting) {
    KeepingContext c;
    TraceRecorder trace;
    EXPECT_TRUE(c.ReserveResource(kResourceTexture, 512 * 1024 * 1024 - 1));
    EXPECT_FALSE(c.ReserveResource(kResourceTexture, 2));
    EXPECT_TRUE(c.ReserveResource(kResourceTexture, 1));
    EXPECT_FALSE(c.ReserveResource(kResourceTexture, UINT64_MAX)) << "a huge request does not wrap the sum";
    EXPECT_EQ(c.ResourceCount(kResourceTexture), 2u);
    c.ReleaseResource(kResourceTexture, 1);
    EXPECT_EQ(c.ResourceBytes(kResourceTexture), 512u * 1024 * 1024 - 1);

    for (int i = 0; i < 4; ++i) ASSERT_TRUE(c.ReserveResource(kResourceVideoTexture, 1));
    EXPECT_FALSE(c.ReserveResource(kResourceVideoTexture, 0));
    EXPECT_FALSE(c.ReserveResource(kResourceProgram + 99, 1));
    EXPECT_EQ(c.GetTotalGPUMemory(), double(512u * 1024 * 1024 - 1)) << "video textures are not counted";

    ASSERT_TRUE(c.ReserveResource(kResourceVertexBuffer, 10));
    c.ReleaseResource(kResourceVertexBuffer, 11);
    EXPECT_EQ(c.ResourceBytes(kResourceVertexBuffer), 10u) << "over-release is refused";
    c.ReserveCompressed(kCompressedCube, 8);
    c.ReleaseCompressed(kCompressedCube, 8);
    c.ReleaseCompressed(kCompressedCube, 8);
    EXPECT_EQ(trace.assertFailures(), 3);
}

TEST(Context3D, TextureMemory) {
    EXPECT_EQ(Context3D::ComputeTextureMemory(256, 256, kFormatBgra, false), 393216u);
    EXPECT_EQ(Context3D::ComputeTextureMemory(6, 6, kFormatCompressed, true), 32u);
    EXPECT_EQ(Context3D::ComputeTextureMemory(5, 3, kFormatCompressedAlpha, true), 32u);
    EXPECT_EQ(Context3D::ComputeTextureMemory(3, 3, kFormatBgrPacked565, false), 27u);
    EXPECT_EQ(Context3D::ComputeTextureMemory(4096, 4096, kFormatRgbaFloat, true), 268435456u);
    EXPECT_EQ(Context3D::ComputeTextureMemory(4, 4, 0, true), 0u);
    EXPECT_EQ(Context3D::ComputeTextureMemory(4, 4, 16, true), 0u);
}

TEST(Context3D, ProgramLimitsIndexAndFlip) {
    int32_t expected[] = {1, 0, 1, 1, 2, 3, 4, 1};
    for (int32_t profile = -1; profile <= 6; ++profile)
        EXPECT_EQ(KeepingContext(profile).GetProgramLimitsIndex(), expected[profile + 1]) << profile;

    // Three rows of two pixels in a stride of three words: the middle row stays, padding untouched.
    uint32_t pixels[9] = {1, 2, 99, 3, 4, 99, 5, 6, 99};
    Context3D::FlipRows(pixels, 2, 3, 12);
    EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 9), (std::vector<uint32_t>{5, 6, 99, 3, 4, 99, 1, 2, 99}));
    TraceRecorder trace;
    Context3D::FlipRows(pixels, 4, 2, 12);
    Context3D::FlipRows(pixels, 2, 2, 10);
    EXPECT_EQ(trace.assertFailures(), 2);
    EXPECT_EQ(pixels[0], 5u);
}

}  // namespace
