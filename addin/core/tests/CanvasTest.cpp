// The canvas protocol (guarded geometry, the nestable lock, sub-canvases, clearing), the window
// back-end base's layout and colour-space answers, and the GPU lock's record of its clients.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/GPULock.h"
#include "core/OpenGLContext.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/memory/GCHeap.h"

namespace {

// Pixels in a vector the test owns, rows wider than the pixels.
class VectorCanvas final : public Canvas {
public:
    VectorCanvas(int32_t width, int32_t height, int format = kFormatPremultipliedAlpha)
        : Canvas(nullptr, width, height, static_cast<uint32_t>(format), kFlagCpuPixels), stride(width * 4 + 16),
          bytes(static_cast<size_t>(stride) * height, 0xEE) {
        SetBits(bytes.data());
        SetRowBytes(stride);
    }
    bool HasBits() override { return true; }
    uint32_t Pixel(int32_t x, int32_t y) const {
        uint32_t p;
        std::memcpy(&p, bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
        return p;
    }
    // Corrupts the check word of the stored width, as a stray write would: the pair is found by
    // its value followed by the value's check word.
    void CorruptWidthCheck() {
        auto* raw = reinterpret_cast<unsigned char*>(static_cast<Canvas*>(this));
        const uint64_t check = static_cast<uint64_t>(int64_t{CanvasWidth()}) ^ GuardCookie();
        for (size_t i = 0; i + 16 <= sizeof(Canvas); i += 4) {
            int32_t value;
            uint64_t word;
            std::memcpy(&value, raw + i, sizeof value);
            std::memcpy(&word, raw + i + 8, sizeof word);
            if (value == CanvasWidth() && word == check) {
                raw[i + 8] ^= 0x5A;
                return;
            }
        }
        ADD_FAILURE() << "no guarded width found";
    }

    int32_t stride;
    std::vector<uint8_t> bytes;
    int32_t impls = 0;
    int32_t unlocks = 0;
    bool lastUnchanged = false;

protected:
    bool LockBitsImpl() override {
        ++impls;
        return true;
    }
    void UnlockBitsImpl(bool unchanged) override {
        ++unlocks;
        lastUnchanged = unchanged;
    }
};

TEST(CanvasTest, LocksClampNestAndReachTheSubclassOnlyAtTheEnds) {
    VectorCanvas canvas(100, 50);
    struct Case {
        SRECT area;
        bool locked;
        SRECT lockRect;
    };
    const Case cases[] = {
        {{-10, 5000, -10, 5000}, true, {0, 100, 0, 50}},
        {{10, 20, 30, 40}, true, {10, 20, 30, 40}},
        {{200, 300, 0, 10}, false, {}},
        {{0, 10, -20, 0}, false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canvas.LockBits(&c.area, 0), c.locked) << c.area.xmin;
        if (!c.locked) {
            EXPECT_EQ(canvas.LockCount(), 0);
            continue;
        }
        EXPECT_EQ(canvas.GetLockRect(), c.lockRect);
        EXPECT_EQ(canvas.LockCount(), 1);
        canvas.UnlockBits(false);
    }
    EXPECT_EQ(canvas.impls, 2);
    EXPECT_EQ(canvas.unlocks, 2);

    // Nested: the first area stays, only the ends reach the subclass, and the union of every
    // area is what a copy on the last unlock must take.
    const SRECT first{0, 10, 0, 10};
    const SRECT second{50, 60, 20, 30};
    ASSERT_TRUE(canvas.LockBits(&first, 0));
    ASSERT_TRUE(canvas.LockBits(&second, 0));
    EXPECT_EQ(canvas.GetLockRect(), first);
    EXPECT_EQ(canvas.GetLockedUnion(), (SRECT{0, 60, 0, 30}));
    EXPECT_EQ(canvas.impls, 3);
    canvas.UnlockBits(false);
    EXPECT_EQ(canvas.unlocks, 2);
    canvas.UnlockBits(true);
    EXPECT_EQ(canvas.unlocks, 3);
    EXPECT_TRUE(canvas.lastUnchanged);

    // Pixels only while locked; the stride always.
    TraceRecorder trace;
    EXPECT_EQ(canvas.GetBits(), nullptr);
    EXPECT_TRUE(trace.contains("Assert failed: Canvas:248\n"));
    EXPECT_EQ(canvas.GetRowBytes(), 416);
    ASSERT_TRUE(canvas.LockBits());
    EXPECT_EQ(canvas.GetBits(), canvas.bytes.data());
    canvas.UnlockBits();
}

TEST(CanvasTest, TooManyLocksAreLoggedAndCountedAndAStrayUnlockIsIgnored) {
    VectorCanvas canvas(4, 4);
    for (int i = 0; i < Canvas::kLockWarning; ++i) ASSERT_TRUE(canvas.LockBits());
    {
        TraceRecorder trace;
        EXPECT_TRUE(canvas.LockBits());
        EXPECT_TRUE(trace.contains("Assert failed: Canvas:270\n"));
    }
    EXPECT_EQ(canvas.LockCount(), Canvas::kLockWarning + 1);
    for (int i = 0; i <= Canvas::kLockWarning; ++i) canvas.UnlockBits();
    EXPECT_EQ(canvas.LockCount(), 0);
    TraceRecorder trace;
    canvas.UnlockBits();
    EXPECT_TRUE(trace.contains("Assert failed: Canvas:320\n"));
    EXPECT_EQ(canvas.LockCount(), 0);
    EXPECT_EQ(canvas.unlocks, 1);
}

TEST(CanvasTest, ASubCanvasShowsItsAreaAndHoldsOneLockOfItsParent) {
    VectorCanvas parent(40, 30);
    const int32_t serial = parent.Serial();
    {
        const SRECT area{5, 25, 10, 20};
        SubCanvas sub(&parent, &area);
        EXPECT_GT(sub.Serial(), serial);
        EXPECT_EQ(sub.CanvasWidth(), 20);
        EXPECT_EQ(sub.CanvasHeight(), 10);
        EXPECT_FALSE(sub.IsStandalone());
        EXPECT_EQ(parent.LockCount(), 1);
        ASSERT_TRUE(sub.LockBits());
        EXPECT_EQ(sub.GetBits(), parent.bytes.data() + 10 * parent.stride + 5 * 4);
        EXPECT_EQ(sub.GetRowBytes(), parent.stride);
        // Clearing the whole sub-canvas clears its area of the parent only.
        sub.UnlockBits();
        sub.ClearRect(nullptr);
        EXPECT_EQ(parent.LockCount(), 1);
    }
    EXPECT_EQ(parent.LockCount(), 0);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const bool inside = x >= 5 && x < 25 && y >= 10 && y < 20;
            ASSERT_EQ(parent.Pixel(x, y), inside ? 0u : 0xEEEEEEEEu) << x << "," << y;
        }
    // The padding past the rows stays.
    EXPECT_EQ(parent.bytes[static_cast<size_t>(15) * parent.stride + 40 * 4], 0xEE);
}

TEST(CanvasTest, ClearRectNarrowsToTheCanvasAndToTheArea) {
    VectorCanvas canvas(8, 8);
    const SRECT area{-4, 3, 6, 100};
    canvas.ClearRect(&area);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(canvas.Pixel(x, y), x < 3 && y >= 6 ? 0u : 0xEEEEEEEEu);
    EXPECT_EQ(canvas.LockCount(), 0);
}

// A corrupted check word ends the player through the heap's abort (back to the heap frame), not
// through a crash: the child process reports that the work was cut short.
TEST(CanvasDeathTest, ACorruptedGuardEndsThePlayerThroughTheAbortPath) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            zvm::GCHeap::init(zvm::GCHeapConfig{});
            VectorCanvas canvas(12, 7);
            canvas.CorruptWidthCheck();
            int32_t width = -1;
            const bool finished = zvm::runInHeap([&] { width = canvas.CanvasWidth(); });
            std::_Exit(!finished && width == -1 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "Heap corruption");
}

// --- the back-end base ---------------------------------------------------------------------------

// A back-end with a stage buffer of a size, for the base's answers.
class SizedBackEnd final : public GPUCompositor {
public:
    SizedBackEnd() : GPUCompositor(nullptr), stage(64, 32) {}
    Canvas* GetStageBuffer() override { return &stage; }
    int32_t IsGPUComposited() override { return 0; }
    bool Resize(const DisplaySize&, const DisplaySize&) override { return true; }
    void InvalidateRect(int32_t, int32_t, int32_t, int32_t) override {}
    void UpdateScreen() override {}
    Canvas* CreateOffscreenCanvas(int32_t, int32_t, uint32_t, uint32_t) override { return nullptr; }
    VectorCanvas stage;
};

TEST(DisplayContextTest, ColourSpacesResizesAndTheWindowedLayout) {
    SizedBackEnd context;
    const int32_t expected[] = {0, 16, 1, 17, 2, 18, 3, 19, 6};
    for (int32_t format = 0; format <= 8; ++format) {
        int32_t code = -1;
        EXPECT_TRUE(context.GetColorSpaceCode(format, &code));
        EXPECT_EQ(code, expected[format]) << format;
    }
    int32_t untouched = 77;
    EXPECT_FALSE(context.GetColorSpaceCode(9, &untouched));
    EXPECT_EQ(untouched, 77);
    EXPECT_FALSE(context.NeedsResize(DisplaySize{64, 32}, DisplaySize{1, 1}));
    EXPECT_TRUE(context.NeedsResize(DisplaySize{64, 33}, DisplaySize{64, 32}));
    context.SetUpdateFlags(true, false);
    EXPECT_TRUE(context.NeedsResize(DisplaySize{64, 32}, DisplaySize{64, 32}));
    // Windowed (no view), the whole stage buffer goes to the window unscaled.
    SRECT src, dst, bars[2];
    DisplaySize screen;
    EXPECT_EQ(context.GetLayout(&src, &dst, bars, &screen), 0);
    EXPECT_EQ(src, (SRECT{0, 64, 0, 32}));
    EXPECT_EQ(dst, src);
    EXPECT_EQ(screen, (DisplaySize{64, 32}));
    TraceRecorder trace;
    context.Setup(nullptr, 0, nullptr);
    EXPECT_TRUE(trace.contains("Assert failed: GPUCompositor:107\n"));
    EXPECT_FALSE(context.HasClip());
}

TEST(GPULockTest, ExtensionWordsAreWholeWords) {
    const char* list = "GL_ARB_texture_rectangle GL_EXT_framebuffer_object_extra GL_EXT_framebuffer_object";
    EXPECT_TRUE(OpenGLContext::ExtensionListHas(list, "GL_EXT_framebuffer_object"));
    EXPECT_TRUE(OpenGLContext::ExtensionListHas(list, "GL_ARB_texture_rectangle"));
    EXPECT_FALSE(OpenGLContext::ExtensionListHas("GL_EXT_framebuffer_object_extra", "GL_EXT_framebuffer_object"));
    EXPECT_FALSE(OpenGLContext::ExtensionListHas(nullptr, "GL_ARB_texture_rectangle"));
    EXPECT_FALSE(OpenGLContext::ExtensionListHas(list, nullptr));
}

// A context whose lock and make-current calls are recorded.
class RecordingContext final : public OpenGLContext {
public:
    bool Lock() override {
        calls += "lock ";
        return lockWorks;
    }
    void Unlock() override { calls += "unlock "; }
    bool BeginCurrent(bool makeCurrent) override {
        calls += makeCurrent ? "begin+current " : "begin ";
        return true;
    }
    void EndCurrent() override { calls += "end "; }
    uint32_t GetTextureTarget() override { return 0; }
    bool HasExtension(const char*) override { return false; }
    GPULock* GetGPULock() override { return &lock; }
    GPULock lock{this};
    std::string calls;
    bool lockWorks = true;
};

TEST(GPULockTest, TheRecordTellsAClientWhetherItsStateSurvived) {
    RecordingContext context;
    int a = 0, f = 0;
    struct Step {
        int32_t kind;
        const void* client;
        int32_t expectedKind;
        const void* expectedClient;
        bool changed;
        int32_t recordedKind;
        const void* recordedClient;
    };
    const Step steps[] = {
        {6, &a, 22, nullptr, true, 6, &a},   // first hold after creation (kind 9)
        {6, &a, 22, nullptr, false, 6, &a},  // same kind and client
        {4, nullptr, 22, nullptr, true, 4, nullptr},
        {6, &a, 22, nullptr, true, 6, &a},   // another kind came between
        {21, &f, 22, nullptr, true, 6, &a},  // kind 21 never records
        {5, &f, 22, nullptr, true, 5, &f},
        {6, &f, 5, &f, true, 5, &f},  // the expected client of the expected kind keeps the record
        {6, &a, 5, &a, true, 6, &a},  // the lock served another client than the expected one
    };
    for (const Step& s : steps) {
        GPULockScope scope;
        LockGPUWithFriend(&scope, &context, s.kind, s.client, s.expectedKind, s.expectedClient, false);
        EXPECT_TRUE(scope.Usable());
        EXPECT_EQ(scope.stateChanged, s.changed) << s.kind;
        EXPECT_EQ(context.lock.Kind(), s.recordedKind) << s.kind;
        EXPECT_EQ(context.lock.Friend(), s.recordedClient) << s.kind;
        EXPECT_TRUE(context.lock.IsLocked());
    }
    EXPECT_FALSE(context.lock.IsLocked());
    {
        GPULockScope scope;
        LockGPUWithFriend(&scope, &context, 6, &a, 22, nullptr, true);
        EXPECT_TRUE(scope.stateChanged) << "forced";
    }
    // Order: the context lock, the mutex, make-current; released in reverse.
    context.calls.clear();
    {
        GPULockScope scope;
        LockGPUWithFriend(&scope, &context, 6, &a, 22, nullptr, false);
    }
    EXPECT_EQ(context.calls, "lock begin end unlock ");
    // A failed context lock: no make-current, the mutex still taken and given back.
    context.calls.clear();
    context.lockWorks = false;
    {
        GPULockScope scope;
        LockGPUWithFriend(&scope, &context, 4, nullptr, 22, nullptr, false);
        EXPECT_TRUE(scope.lockFailed);
        EXPECT_FALSE(scope.Usable());
    }
    EXPECT_EQ(context.calls, "lock ");
    EXPECT_FALSE(context.lock.IsLocked());
    // Re-entry while held is logged when an expectation is given.
    context.lockWorks = true;
    TraceRecorder trace;
    GPULockScope outer;
    LockGPUWithFriend(&outer, &context, 4, nullptr, 22, nullptr, false);
    GPULockScope inner;
    LockGPUWithFriend(&inner, &context, 4, nullptr, 4, nullptr, false);
    EXPECT_TRUE(trace.contains("LockGPUWithFriend(): expected m_isLocked to be false\n"));
}

}  // namespace
