#pragma once

#include <cmath>
#include <cstdint>

// The display's scale factors: the contents scale factor, the browser zoom factor and their
// product; each 1 until set.
class ScaleFactorSet {
public:
    static constexpr int32_t kContentsScale = 0;
    static constexpr int32_t kBrowserZoom = 1;
    static constexpr int32_t kProduct = 2;
    static constexpr int32_t kCount = 3;

    // 0 for an index outside the set.
    float Get(int32_t index) const { return index >= 0 && index < kCount ? m_factors[index] : 0.0f; }
    // Factor 0 or 1 to a value above 0; the product follows. Other indexes and values are ignored.
    void Set(int32_t index, float value) {
        if ((index != kContentsScale && index != kBrowserZoom) || !(value > 0.0f) || value == m_factors[index]) return;
        m_factors[index] = value;
        m_factors[kProduct] = m_factors[kContentsScale] * m_factors[kBrowserZoom];
    }
    // A size through the product, rounded to the nearest integer.
    int32_t Scale(int32_t size) const { return static_cast<int32_t>(std::lrint(size * m_factors[kProduct])); }
    int32_t Unscale(int32_t size) const {
        return static_cast<int32_t>(std::rintf(static_cast<float>(size) / m_factors[kProduct]));
    }
    // Sets differ by their two factors (the product follows from them).
    bool Differs(const ScaleFactorSet& other) const {
        return m_factors[kContentsScale] != other.m_factors[kContentsScale] ||
               m_factors[kBrowserZoom] != other.m_factors[kBrowserZoom];
    }

private:
    float m_factors[kCount] = {1.0f, 1.0f, 1.0f};
};
