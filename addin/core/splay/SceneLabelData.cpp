#include "core/splay/SceneLabelData.h"

#include "core/splay/SParser.h"

namespace {

// A 32-bit value in groups of 7 bits, lowest first, a set high bit saying another byte follows
// (five bytes at most).
bool ReadEncoded(SParser* p, uint32_t* out) {
    uint32_t value = 0;
    for (int32_t i = 0; i < 5; ++i) {
        const uint8_t byte = p->GetByte();
        value |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            *out = value;
            return !p->Failed();
        }
    }
    *out = value;
    return !p->Failed();
}

bool ReadFrame(SParser* p, int32_t* out) {
    uint32_t v = 0;
    if (!ReadEncoded(p, &v) || v > 0x7FFFFFFFu) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

std::shared_ptr<const SceneLabelData> SceneLabelData::Read(const uint8_t* body, int32_t length) {
    if (body == nullptr || length <= 0) return nullptr;
    SParser p;
    p.Attach(body, 0, length);
    auto data = std::make_shared<SceneLabelData>();
    uint32_t count = 0;
    // Each entry takes two bytes at least: a frame and a name's end.
    if (!ReadEncoded(&p, &count) || count == 0 || count > static_cast<uint32_t>(length)) return nullptr;
    data->scenes.resize(count);
    for (Scene& scene : data->scenes) {
        if (!ReadFrame(&p, &scene.start)) return nullptr;
        scene.name = p.GetString();
        if (scene.name == nullptr) return nullptr;
    }
    if (!ReadEncoded(&p, &count) || count > static_cast<uint32_t>(length)) return nullptr;
    data->labels.resize(count);
    for (Label& label : data->labels) {
        if (!ReadFrame(&p, &label.frame)) return nullptr;
        label.name = p.GetString();
        if (label.name == nullptr) return nullptr;
    }
    return data;
}

int32_t SceneLabelData::FrameCount(size_t i, int32_t numFrames) const {
    if (i >= scenes.size()) return 0;
    const int64_t end = i + 1 < scenes.size() ? scenes[i + 1].start : numFrames;
    const int64_t n = end - scenes[i].start;
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

size_t SceneLabelData::SceneOf(int32_t frame) const {
    for (size_t i = 0; i + 1 < scenes.size(); ++i) {
        if (scenes[i + 1].start > frame) return i;
    }
    return scenes.empty() ? 0 : scenes.size() - 1;
}
