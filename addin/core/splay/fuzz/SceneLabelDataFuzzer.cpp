// Reads arbitrary bytes as a scene-and-label tag's body: a read that succeeds has a scene, names
// inside the data, and frame counts and scenes of frames that stay in range.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/splay/SceneLabelData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto read = SceneLabelData::Read(data, static_cast<int32_t>(size));
    if (read == nullptr) return 0;
    if (read->scenes.empty()) __builtin_trap();
    auto inside = [&](const char* name) {
        const auto* at = reinterpret_cast<const uint8_t*>(name);
        return at >= data && at + std::strlen(name) < data + size;
    };
    for (size_t i = 0; i < read->scenes.size(); ++i) {
        if (!inside(read->scenes[i].name) || read->FrameCount(i, 0x7FFFFFFF) < 0) __builtin_trap();
        if (read->SceneOf(read->scenes[i].start) >= read->scenes.size()) __builtin_trap();
    }
    for (const auto& label : read->labels) {
        if (!inside(label.name) || read->SceneOf(label.frame) >= read->scenes.size()) __builtin_trap();
    }
    return 0;
}
