#include <gtest/gtest.h>

#include <mutex>

#include "core/capture/PassThroughCodec.h"

namespace {

class Host final : public VideoCodecHost {
public:
    std::mutex& KitMutex() override { return m_mutex; }

private:
    std::mutex m_mutex;
};

TEST(PassThroughCodec, DecodesNothingAndSaysWhatItIs) {
    Host host;
    auto* codec = new PassThroughCodec(&host);
    codec->AddRef();
    const uint8_t bytes[16] = {9, 0, 0, 4};
    EXPECT_FALSE(codec->DecodeData(nullptr, bytes, 4));
    EXPECT_TRUE(codec->DecodeData(nullptr, bytes, 0));
    EXPECT_FALSE(codec->DecodeMessage(nullptr, bytes, 16, false, false));
    EXPECT_TRUE(codec->DecodeMessage(nullptr, bytes, 11, false, false));
    EXPECT_FALSE(codec->IsKeyFrame(nullptr, bytes, 16));
    char info[32];
    ASSERT_TRUE(codec->GetDecoderInfo(info, sizeof(info)));
    EXPECT_STREQ(info, "Software,RGB,Velnor,,");
    codec->Release();
}

}  // namespace
