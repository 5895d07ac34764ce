// The software back-end on llvmpipe: what it reports, the profiles it serves, and its present into
// a bitmap (only the part the bitmap holds; alpha made opaque for an opaque bitmap).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/PlayerHost/Canvas.h"
#include "platform/generic/stage3dgl/Context3DSwift.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif

namespace {

// A top-down 32-bit canvas in memory, with a guard row below it.
class GuardedCanvas : public Canvas {
public:
    GuardedCanvas(int32_t w, int32_t h, uint32_t format)
        : Canvas(nullptr, w, h, format, 0), m_width(w), m_height(h), m_bytes(size_t(w) * size_t(h + 1) * 4, 0x55) {
        SetBits(m_bytes.data());
        SetRowBytes(w * 4);
    }
    bool HasBits() override { return true; }
    const uint8_t* At(int32_t x, int32_t y) const { return m_bytes.data() + (size_t(y) * size_t(m_width) + x) * 4; }
    bool GuardIntact() const {
        for (size_t i = size_t(m_width) * m_height * 4; i < m_bytes.size(); ++i)
            if (m_bytes[i] != 0x55) return false;
        return true;
    }

private:
    int32_t m_width, m_height;
    std::vector<uint8_t> m_bytes;
};

class SoftwareContext3D : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
#ifdef MESA_KEEPS_ITS_OWN
        m_disabler = std::make_unique<__lsan::ScopedDisabler>();
#endif
    }
    std::unique_ptr<Context3DSwift> Make(int32_t reason, int32_t profile) {
        return std::unique_ptr<Context3DSwift>(Context3DSwift::Create(reason, profile));
    }
#ifdef MESA_KEEPS_ITS_OWN
    std::unique_ptr<__lsan::ScopedDisabler> m_disabler;
#endif
};

TEST_F(SoftwareContext3D, ServesTheBaselineProfilesOnly) {
    const struct {
        int32_t profile;
        bool inits;
        int32_t after;
    } rows[] = {{0, true, 0}, {1, true, 1}, {-1, true, -1}, {2, false, 2}, {4, false, 4}};
    for (const auto& row : rows) {
        auto context = Make(1, row.profile);
        if (context == nullptr) GTEST_SKIP() << "no surfaceless EGL display";
        EXPECT_EQ(context->Init(), row.inits) << row.profile;
        EXPECT_EQ(context->Profile(), row.after) << row.profile;
        if (!row.inits) continue;
        EXPECT_EQ(context->GetBackendKind(), kBackendSoftware);
        std::string info;
        context->GetDriverInfo(info);
        EXPECT_EQ(info, "Software Hw_disabled=explicit");
        EXPECT_EQ(context->GetCompressedFormatSupport(), 0u);
        EXPECT_FALSE(context->PresentToDisplay(nullptr));
        EXPECT_FALSE(context->IsDeviceLost());
        // Without a single profile the limits are those below baselineExtended.
        EXPECT_EQ(context->GetMaxTextureSize(), 2048u);
    }
}

TEST_F(SoftwareContext3D, PresentsIntoTheBitmapItIsGiven) {
    auto context = Make(0, 1);
    if (context == nullptr) GTEST_SKIP() << "no surfaceless EGL display";
    ASSERT_TRUE(context->Init());
    const float scale[3] = {1, 1, 1};
    ASSERT_TRUE(context->ConfigureBackBuffer(32, 32, 0, false, scale));
    ASSERT_TRUE(context->Clear(0, kClearColor, false, 1.0f, 0.5f, 0.25f, 0.5f, 1));
    // A smaller opaque bitmap: its pixels only, alpha 255; nothing written past it.
    GuardedCanvas opaque(16, 8, Canvas::kFormatOpaque);
    ASSERT_TRUE(context->PresentToBitmap(&opaque));
    EXPECT_TRUE(opaque.GuardIntact());
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 7}}) {
        const uint8_t* p = opaque.At(x, y);
        EXPECT_NEAR(p[2], 255, 1);
        EXPECT_NEAR(p[1], 128, 1);
        EXPECT_NEAR(p[0], 64, 1);
        EXPECT_EQ(p[3], 255);
    }
    // A bitmap with alpha keeps the back buffer's.
    GuardedCanvas clear(8, 8, Canvas::kFormatPremultipliedAlpha);
    ASSERT_TRUE(context->PresentToBitmap(&clear));
    EXPECT_NEAR(clear.At(3, 3)[3], 128, 1);
}

}  // namespace
