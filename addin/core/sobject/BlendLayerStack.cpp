#include "core/sobject/BlendLayerStack.h"

#include <algorithm>

BlendLayerStack& BlendLayerStack::operator=(const BlendLayerStack& other) {
    if (this != &other) {
        Release();
        CopyFrom(other);
    }
    return *this;
}

void BlendLayerStack::CopyFrom(const BlendLayerStack& other) {
    count = std::min<uint8_t>(other.count, kMaxLayers);
    cursor = other.cursor;
    for (int32_t i = 0; i < count; ++i) {
        serials[i] = other.serials[i];
        modes[i] = other.modes[i];
        shaders[i] = other.shaders[i];
        SetLayerTransform(i, other.transforms[i] != nullptr ? &other.transforms[i]->transform : nullptr);
    }
}

void BlendLayerStack::SetLayerTransform(int32_t layer, const ColorTransform* transform) {
    if (layer < 0 || layer >= kMaxLayers) return;
    if (transform == nullptr) {
        if (transforms[layer] != nullptr && transforms[layer]->freeTable != nullptr) {
            transforms[layer]->freeTable(transforms[layer]->table);
        }
        delete transforms[layer];
        transforms[layer] = nullptr;
        return;
    }
    if (transforms[layer] == nullptr) transforms[layer] = new LayerTransform();
    if (transforms[layer]->freeTable != nullptr) transforms[layer]->freeTable(transforms[layer]->table);
    transforms[layer]->transform = *transform;
    transforms[layer]->table = nullptr;
    transforms[layer]->freeTable = nullptr;
}

void BlendLayerStack::Release() {
    // Every state the render update and the hit tests hand down ends here, nearly always with no
    // transform held: only slots holding one are freed.
    for (int32_t i = 0; i < kMaxLayers; ++i) {
        if (transforms[i] != nullptr) SetLayerTransform(i, nullptr);
        shaders[i] = nullptr;
    }
}

bool BlendLayerStack::Push(uint8_t mode, void* shader) {
    if (count >= kMaxLayers) return false;
    modes[count] = mode;
    shaders[count] = shader;
    SetLayerTransform(count, nullptr);
    ++count;
    return true;
}
