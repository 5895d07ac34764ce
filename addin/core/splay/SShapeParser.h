#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/splay/SParser.h"

class CorePlayer;
class ScriptPlayer;

// One edge of a shape in absolute twips (after the parser's matrix); a straight edge's control
// point is its anchor.
struct SShapeEdge {
    bool curved = false;
    int32_t controlX = 0;
    int32_t controlY = 0;
    int32_t anchorX = 0;
    int32_t anchorY = 0;
};

// Walks the records of a shape: glyph shapes (index sizes, then records) or, after ReadStyles,
// the shapes of the shape tags. Malformed data fails the parser and ends the walk.
class SShapeParser : public SParser {
public:
    static constexpr int32_t kShapeEnd = 128;

    SShapeParser() = default;
    ~SShapeParser();
    SShapeParser(const SShapeParser&) = delete;
    SShapeParser& operator=(const SShapeParser&) = delete;

    // data[offset, offset + length) holds a glyph shape; matrix null is the identity.
    void Init(ScriptPlayer* movie, CorePlayer* player, const uint8_t* data, int32_t offset, int32_t length,
              const GeomMatrix* matrix);
    // When Init's data is a shape tag's body after its id and bounds: reads the style arrays and
    // index sizes from Init's offset.
    bool ReadStyles(int32_t shapeTag);

    // kShapeEnd at the end (or on failure), the style-change flags (non-zero) at a style change,
    // whose move sets the pen, or 0 with *edge filled.
    int32_t GetEdge(SShapeEdge* edge);

    int32_t PenX() const { return m_x; }
    int32_t PenY() const { return m_y; }
    int32_t Fill0() const { return m_fill0; }
    int32_t Fill1() const { return m_fill1; }
    int32_t Line() const { return m_line; }
    int32_t FillCount() const { return m_fillCount; }
    int32_t LineCount() const { return m_lineCount; }
    // Colours of the solid fills and the lines, in style order (0 for other fills).
    uint32_t FillColor(int32_t index) const;
    // The bitmap character a bitmap fill names, in style order (-1 for other fills).
    int32_t FillBitmapId(int32_t index) const;
    uint32_t LineColor(int32_t index) const;
    uint16_t LineWidth(int32_t index) const;
    // DefineShape4's line styles: their flag bits (kLineHasFill ...; 0 for the older tags), miter
    // limit (8.8; 3 when not given) and where their fill style starts in Init's data (-1: none).
    // A line with a fill has the fill's colour when solid, else 0.
    uint16_t LineFlags(int32_t index) const;
    uint16_t LineMiterLimit(int32_t index) const;
    int32_t LineFillPos(int32_t index) const;
    // Where (in Init's data) the style arrays in use begin: the first ones, or those of the last
    // style change with new styles.
    int32_t StylesPos() const { return m_stylesPos; }

private:
    bool ReadStyleArrays();
    // Reads one fill style; its colour when solid, else 0. Unknown kinds mark the parser unsafe.
    // A bitmap fill's character id goes to bitmapId when given.
    uint32_t ReadFillStyle(bool alpha, int32_t* bitmapId = nullptr);
    void MapPoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const;
    void FreeStyles();

    ScriptPlayer* m_movie = nullptr;
    CorePlayer* m_player = nullptr;
    GeomMatrix m_matrix;
    bool m_hasMatrix = false;
    int32_t m_start = 0;
    int32_t m_stylesPos = 0;
    int32_t m_shapeTag = 0;
    int32_t m_fillBits = 0;
    int32_t m_lineBits = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_fill0 = 0;
    int32_t m_fill1 = 0;
    int32_t m_line = 0;
    bool m_ended = false;
    int32_t m_fillCount = 0;
    int32_t m_lineCount = 0;
    uint32_t* m_fillColors = nullptr;
    int32_t* m_fillBitmaps = nullptr;
    uint32_t* m_lineColors = nullptr;
    uint16_t* m_lineWidths = nullptr;
    struct LineExtras {
        uint16_t flags = 0;
        uint16_t miterLimit = 3 << 8;
        int32_t fillPos = -1;
    };
    LineExtras* m_lineExtras = nullptr;
};
