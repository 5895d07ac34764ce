// The video texture's texts and its upload record.

#include <gtest/gtest.h>

#include <vector>

#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"
#include "core/telemetry/VideoTextureRecords.h"

namespace {

TEST(VideoTextureRecords, StatusAndColorSpaceNames) {
    EXPECT_STREQ(VideoTextureStatusName(0), "unavailable");
    EXPECT_STREQ(VideoTextureStatusName(1), "software");
    EXPECT_STREQ(VideoTextureStatusName(2), "accelerated");
    EXPECT_STREQ(VideoTextureColorSpaceName(0), "BT.601");
    EXPECT_STREQ(VideoTextureColorSpaceName(5), "Unknown");
    EXPECT_STREQ(VideoTextureColorSpaceName(6), "RGB");
    EXPECT_STREQ(VideoTextureColorSpaceName(12), "Unknown");
    EXPECT_STREQ(VideoTextureColorSpaceName(17), "BT.709 full range");
    EXPECT_STREQ(VideoTextureColorSpaceName(20), "Custom full range");
    EXPECT_STREQ(VideoTextureColorSpaceName(21), "Unknown");
    EXPECT_STREQ(VideoTextureColorSpaceName(-1), "Unknown");
}

TEST(VideoTextureRecords, TheUploadRecordCarriesAViewOfThePixels) {
    std::vector<uint8_t> pixels(16 * 4 * 4, 7);
    RectangleTextureUploadRecord record;
    record.textureId = 9;
    record.srcdata = pixels.data();
    record.srcbytesperline = 64;
    record.srcformat = 1;
    record.srcw = 16;
    record.srch = 4;
    TlmWriterRefs refs;
    TlmBytesWriter writer(&refs);
    writer.WriteObject(&record);
    TlmContext context;
    TlmMemoryReader reader(&context, reinterpret_cast<const uint8_t*>(writer.bytes.data()),
                           static_cast<uint32_t>(writer.bytes.size()));
    TlmValue v;
    ASSERT_TRUE(reader.ReadValue(v));
    context.readerRefs().ClearObjects();
    auto* o = dynamic_cast<TlmTypedObject*>(v.object());
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->GetTraits()->ClassName(), "RectangleTexture3D_upload");
    auto* bytes = dynamic_cast<TlmByteArray*>(o->Member("srcdata")->object());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->length(), 256u);
    EXPECT_EQ(o->Member("textureId")->intValue(), 9);
    EXPECT_EQ(o->Member("inverted")->type(), kTlmFalse);
}

}  // namespace
