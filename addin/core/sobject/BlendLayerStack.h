#pragma once

#include <cstdint>

#include "core/sobject/ColorTransform.h"

// The blend layers open around a display object, handed from the render update to the
// rasterizer: index 0 is the outermost layer.
struct BlendLayerStack {
    static constexpr int32_t kMaxLayers = 24;

    // A layer's colour transform, with the lookup table the rasterizer attaches on first use.
    struct LayerTransform {
        ColorTransform transform;
        void* table = nullptr;
        // How the table is freed with its entry; null for a table the entry does not own.
        void (*freeTable)(void* table) = nullptr;
    };

    uint8_t count = 0;
    // Scratch of the rasterizer's layer walk; copied unchanged from parent to child.
    uint8_t cursor = 0;
    uint16_t serials[kMaxLayers] = {};
    uint8_t modes[kMaxLayers] = {};
    LayerTransform* transforms[kMaxLayers] = {};
    void* shaders[kMaxLayers] = {};

    BlendLayerStack() = default;
    // Copies take fresh copies of the transforms.
    BlendLayerStack(const BlendLayerStack& other) { CopyFrom(other); }
    BlendLayerStack& operator=(const BlendLayerStack& other);
    ~BlendLayerStack() { Release(); }

    // With no transform frees the layer's entry; otherwise copies the transform into it (its
    // table reset).
    void SetLayerTransform(int32_t layer, const ColorTransform* transform);
    // Frees the transform copies and clears the shader references.
    void Release();
    // Opens a layer of the mode on top when there is room; false when the stack is full.
    bool Push(uint8_t mode, void* shader);

private:
    void CopyFrom(const BlendLayerStack& other);
};
