// Outside bytes through the codecs' readers: stream video messages into the VP6 and Sorenson
// codecs (with a video object, so that pictures are converted), embedded frames into the screen
// video codec, the H.264 parameter sets, and an embedded video's frames shown in a fuzzed order and
// read back as the rasterizer reads them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/SorensonCodec/SorensonCodec.h"
#include "core/VP6Codec/Vp6Codec.h"
#include "core/embeddedvideo/EmbeddedVideo.h"
#include "core/videocodec/AvcParameterSets.h"
#include "core/videocodec/ScreenVideoDecompressor.h"
#include "core/videocodec/VideoMessage.h"

namespace {

constexpr int32_t kReadPixels = 200;

class Host : public VideoCodecHost {
public:
    std::mutex& KitMutex() override { return m_mutex; }
    void CategoryLog(int32_t, const char*) override {}

private:
    std::mutex m_mutex;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const int32_t length = static_cast<int32_t>(size - 1);
    const uint8_t* body = data + 1;
    static Host host;
    switch (data[0] % 6) {
    case 5: {
        // A codec byte, a count of frames to show, then frames as a 16-bit length and its bytes;
        // what is left names the frames shown, one byte each.
        if (length < 2) break;
        static constexpr uint8_t kCodecs[] = {2, 3, 4, 5};
        SCharacter character;
        character.type = SCharacter::kVideo;
        character.videoCodecId = kCodecs[body[0] % 4];
        character.bounds = SRECT{0, 64 * 20, 0, 48 * 20};
        int32_t at = 2;
        for (int32_t n = body[1] % 16; n > 0 && at + 1 < length; --n) {
            const int32_t bytes = std::min<int32_t>((body[at] << 8) | body[at + 1], length - at - 2);
            character.videoFrames.push_back({bytes > 0 ? body + at + 2 : nullptr, bytes});
            at += 2 + bytes;
        }
        EmbeddedVideo video(character);
        for (; at < length; ++at) {
            video.ShowFrame(character, body[at] % 17 - 1);
            // Whatever picture came out, read as the rasterizer reads it: a row from a fuzzed
            // position (inside, across the edges or far outside) and a pixel.
            VideoSource* source = video.display().source;
            if (source == nullptr) continue;
            const int32_t u = (static_cast<int32_t>(body[at]) - 64) << 16, v = (static_cast<int32_t>(body[at]) - 8)
                                                                               << 15;
            uint32_t row[kReadPixels];
            source->ReadRow(u, v, 1 + body[at] % kReadPixels, row);
            source->ReadPixel(u >> 16, v >> 16, row);
        }
        break;
    }
    case 0: {
        // The body is a payload; wrap it in a message header.
        std::vector<uint8_t> message(VideoMessageView::kHeaderBytes + size - 1);
        WriteVideoMessageHeader(VideoMessageView::kTypeVideo, static_cast<uint32_t>(length), 0, message.data());
        std::copy(body, body + length, message.begin() + VideoMessageView::kHeaderBytes);
        VideoObject object;
        auto* codec = new Vp6Codec(nullptr, &host, 0);
        codec->AddRef();
        codec->DecodeMessage(&object, message.data(), static_cast<int32_t>(message.size()), false, false);
        codec->IsKeyFrame(&object, body, length);
        object.SetVideoCodec(nullptr);
        codec->Release();
        break;
    }
    case 1: {
        VideoObject object;
        auto* codec = new SorensonCodec(nullptr, &host, 0);
        codec->AddRef();
        codec->DecodeMessage(&object, body, length, false, false);
        object.SetVideoCodec(nullptr);
        codec->Release();
        break;
    }
    case 4: {
        VideoObject object;
        auto* codec = new ScreenVideoDecompressor(nullptr, &host, 0);
        codec->AddRef();
        codec->IsKeyFrame(&object, body, length);
        codec->DecodeData(&object, body, length);
        codec->DecodeData(&object, body, length);
        object.SetVideoCodec(nullptr);
        codec->Release();
        break;
    }
    case 2: {
        AvcSps sps;
        if (ParseAvcConfigSps(body, length, &sps)) {
            int32_t w = 0, h = 0;
            GetSpsFrameSize(sps, &w, &h);
            IsSpsHardwareCompatible(sps);
        }
        break;
    }
    default: {
        AvcPps pps;
        ParseAvcPps(body, length, &pps);
        int32_t w = 0, h = 0;
        Vp6ReadKeyFrameSize(body, length, &w, &h);
        SparkPictureHeader header;
        ReadSparkPictureHeader(body, length, &header);
        break;
    }
    }
    return 0;
}
