#pragma once
// A morph shape's definition: start and end styles and edges, paired edge by edge when the
// character is defined. The shape at a ratio is built as the body of a shape tag with alpha
// (after its id and bounds), so the display list draws, hit-tests and bounds it like any shape.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/SPOINT.h"
#include "core/SRECT.h"
#include "core/sobject/SCharacter.h"

class MorphShapeRecords {
public:
    static constexpr int32_t kRatioEnd = 65536;

    // A placement's 16-bit ratio as a 16.16 fraction: 65535, the largest a placement holds, is
    // the end shape.
    static int32_t RatioOfPlacement(int32_t placeRatio) { return placeRatio >= 65535 ? kRatioEnd : placeRatio; }

    // body: the tag after its id; second: the newer tag (edge bounds, a flags byte, line styles
    // of the second kind), whose shapes are built as DefineShape4 bodies. Null when the data is
    // malformed: a style kind the shape tags do not have, counts or records past the tag, an
    // offset to the end edges outside it, a point beyond the 31 bits of a move at either end.
    static std::shared_ptr<MorphShapeRecords> Read(const uint8_t* body, int32_t length, bool second = false);

    const SRECT& StartBounds() const { return m_startBounds; }
    const SRECT& EndBounds() const { return m_endBounds; }
    SRECT BoundsAt(int32_t placeRatio) const;
    size_t StepCount() const { return m_steps.size(); }

    // The edge records one body may hold: a long edge is split into records of 16-bit deltas,
    // so the pieces are bounded by the morph's own size, not by how far its points lie apart.
    static constexpr int64_t kMinEdgeRecords = 4096;
    static constexpr int64_t kEdgeRecordsPerStep = 2;
    int64_t EdgeRecordBudget() const;
    // The shape tag body at a placement's ratio; dwz8Rules blends the style matrices in float.
    // The edges past the budget are left out, and *cut says so.
    std::vector<uint8_t> BodyAt(int32_t placeRatio, bool dwz8Rules, bool* cut = nullptr) const;
    // That body as a shape character of the morph's movie (tag DefineShape3, or DefineShape4 for
    // the newer tag, the morph's id, the bounds at the ratio). The last few are kept, since every redraw and hit test
    // asks again.
    std::shared_ptr<const SCharacter> ShapeAt(const SCharacter* morph, int32_t placeRatio, bool dwz8Rules);

    struct Stop {
        uint8_t startRatio = 0;
        uint8_t endRatio = 0;
        uint8_t startColor[4] = {};  // RGBA, as stored
        uint8_t endColor[4] = {};
    };
    struct Fill {
        uint8_t kind = 0;
        uint8_t startColor[4] = {};
        uint8_t endColor[4] = {};
        GeomMatrix startMatrix;
        GeomMatrix endMatrix;
        uint8_t modeBits = 0;  // a gradient's spread and interpolation bits
        std::vector<Stop> stops;
        uint16_t bitmapId = 0;
    };
    struct Line {
        uint16_t startWidth = 0;
        uint16_t endWidth = 0;
        uint8_t startColor[4] = {};
        uint8_t endColor[4] = {};
        // The second kind's: the flag bits as DwzTags.h numbers them, the miter limit when the
        // join is a miter, and the fill when kLineHasFill is set.
        uint16_t flags = 0;
        uint16_t miterLimit = 0;
        Fill fill;
    };
    // A style change (flags set; its anchors are the pens after it) or an edge (flags 0) whose
    // start and end forms are both curves when either is one.
    struct Step {
        uint32_t flags = 0;
        int32_t fill0 = 0;
        int32_t fill1 = 0;
        int32_t line = 0;
        bool curved = false;
        SPOINT startControl;
        SPOINT startAnchor;
        SPOINT endControl;
        SPOINT endAnchor;
    };

private:
    bool m_second = false;
    uint8_t m_shapeFlags = 0;
    SRECT m_startBounds;
    SRECT m_endBounds;
    SRECT m_startEdgeBounds;
    SRECT m_endEdgeBounds;
    std::vector<Fill> m_fills;
    std::vector<Line> m_lines;
    std::vector<Step> m_steps;

    struct Made {
        int32_t ratio;
        bool dwz8Rules;
        std::shared_ptr<const SCharacter> shape;
    };
    std::mutex m_madeLock;
    std::vector<Made> m_made;  // newest last
};
