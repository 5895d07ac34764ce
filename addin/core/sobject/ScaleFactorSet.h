#pragma once

#include <cstdint>

// The display's three scale factors: the contents scale factor, the browser zoom factor and a
// third; each 1 until set.
class ScaleFactorSet {
public:
    static constexpr int32_t kContentsScale = 0;
    static constexpr int32_t kBrowserZoom = 1;
    static constexpr int32_t kThird = 2;
    static constexpr int32_t kCount = 3;

    // 0 for an index outside the set.
    float Get(int32_t index) const { return index >= 0 && index < kCount ? m_factors[index] : 0.0f; }
    void Set(int32_t index, float value) {
        if (index >= 0 && index < kCount) m_factors[index] = value;
    }

private:
    float m_factors[kCount] = {1.0f, 1.0f, 1.0f};
};
