#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_MODULE_H

#include <string>
#include <vector>

#include "core/saffron/DfRasterizer.h"

// Glyph outlines of an installed font, read by FreeType, as the rasterizer's outline records:
// font units scaled to an em of 1024, y down.
class FontOutlines {
public:
    explicit FontOutlines(const char* path) {
        if (FT_Init_FreeType(&m_library) == 0) FT_New_Face(m_library, path, 0, &m_face);
    }
    ~FontOutlines() {
        if (m_face != nullptr) FT_Done_Face(m_face);
        if (m_library != nullptr) FT_Done_FreeType(m_library);
    }
    FontOutlines(const FontOutlines&) = delete;
    FontOutlines& operator=(const FontOutlines&) = delete;

    bool ok() const { return m_face != nullptr; }
    FT_Face face() const { return m_face; }
    FT_Library library() const { return m_library; }

    // The outline of a character; the points stay in this object until the next call.
    bool Load(unsigned long code, SaffronGlyphOutline* outline) {
        m_points.clear();
        if (FT_Load_Char(m_face, code, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
        m_scale = 1024.0f / static_cast<float>(m_face->units_per_EM);
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* user) {
            static_cast<FontOutlines*>(user)->Add(kDfMoveTo, to, nullptr);
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            static_cast<FontOutlines*>(user)->Add(kDfLineTo, to, nullptr);
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
            static_cast<FontOutlines*>(user)->Add(kDfCurveTo, to, control);
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; };
        if (FT_Outline_Decompose(&m_face->glyph->outline, &funcs, this) != 0) return false;
        *outline = {};
        outline->emSize = 1024;
        outline->glyphCode = static_cast<uint32_t>(code);
        outline->pointCount = static_cast<uint32_t>(m_points.size());
        outline->points = m_points.data();
        float bounds[4] = {1e30f, 1e30f, -1e30f, -1e30f};
        for (const SaffronPoint& p : m_points) {
            if (p.type == kDfMoveTo) ++outline->contourCount;
            bounds[0] = std::min(bounds[0], p.x);
            bounds[1] = std::min(bounds[1], p.y);
            bounds[2] = std::max(bounds[2], p.x);
            bounds[3] = std::max(bounds[3], p.y);
        }
        if (m_points.empty()) bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
        std::copy(bounds, bounds + 4, outline->bounds);
        return true;
    }

private:
    void Add(int type, const FT_Vector* to, const FT_Vector* control) {
        SaffronPoint p{type, static_cast<float>(to->x) * m_scale, -static_cast<float>(to->y) * m_scale, 0, 0};
        if (control != nullptr) {
            p.cx = static_cast<float>(control->x) * m_scale;
            p.cy = -static_cast<float>(control->y) * m_scale;
        }
        m_points.push_back(p);
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    float m_scale = 1;
    std::vector<SaffronPoint> m_points;
};

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

inline DfRequest GreyRequest(float x, float y, float size, float outside, float inside) {
    DfRequest r{};
    r.x = x;
    r.y = y;
    r.size = size;
    r.dpi = 72;
    r.scaleX = r.scaleY = 1;
    r.x2 = x;
    r.y2 = y;
    r.outsideCutoff = outside;
    r.insideCutoff = inside;
    r.one = 1;
    r.fringeKeep = 0.5f;
    return r;
}
