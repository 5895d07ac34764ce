#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/sdisplay/DrawingCommandStore.h"
#include "core/sobject/SObject.h"

class SBitmap;
struct GradientRecord;

// The pixels a bitmap fill of a drawing paints, owned by its command: whoever binds them keeps
// them up to date and marks the owner changed when they change.
class ShaderInterpreter;

class DrawingBitmap {
public:
    virtual ~DrawingBitmap() = default;
    // The pixels to paint (none or empty: the fill paints nothing).
    virtual SBitmap* Bitmap() = 0;
    // The same pixels bound to another owner.
    virtual std::unique_ptr<DrawingBitmap> CloneFor(SObject* owner) const = 0;
};

// A shader a fill or line style paints with: the instances the rasterizer's threads run, the
// first the fill's own (null: the fill paints nothing).
class DrawingShader {
public:
    virtual ~DrawingShader() = default;
    virtual ShaderInterpreter* Instances() = 0;
    virtual std::unique_ptr<DrawingShader> Clone() const = 0;
};

// The commands an object's drawing API calls recorded, in twips, with their running bounds. The
// commands lie back to back in a buffer of 32-bit words, each a header (kind, size in words, two
// flag bytes) and its kind's fields; pointers take two words.
class DrawingCommandList : public SObjectDrawing {
public:
    enum Kind : uint8_t {
        kBeginFill = 0,
        kBeginGradientFill = 1,
        kMoveTo = 2,
        kLineTo = 3,
        kCurveTo = 4,
        kCubicCurveTo = 5,
        kLineStyle = 6,
        kEndFill = 7,
        kBeginBitmapFill = 8,
        kBeginShaderFill = 9,
        kDrawPath = 10,
        kDrawTriangles = 11,
        kReserved = 12,
        kKinds = 13,
    };
    // Words of each kind's record, the header included.
    static constexpr uint8_t kDrawingCommandWords[kKinds] = {3, 7, 3, 3, 5, 7, 4, 1, 6, 8, 7, 8, 1};
    static constexpr int32_t kInitialWords = 280;
    static constexpr uint32_t kMaxWords = 1u << 30;
    static constexpr uint16_t kMiterJoint = 0x20;
    static constexpr uint16_t kScaleModeMask = 0x6;
    static constexpr uint16_t kUnusedLineFlag = 0x8;
    static constexpr int32_t kMinMiter = 256;
    static constexpr int32_t kMaxLineWidthPixels = 255;
    // Path commands of DrawPath.
    enum PathCommand : int32_t {
        kPathNoOp = 0,
        kPathMoveTo = 1,
        kPathLineTo = 2,
        kPathCurveTo = 3,
        kPathWideMoveTo = 4,
        kPathWideLineTo = 5,
        kPathCubicCurveTo = 6
    };
    // Flags of a bitmap fill's command.
    static constexpr uint32_t kBitmapClipped = 0x1;
    static constexpr uint32_t kBitmapSmoothed = 0x2;
    static constexpr uint32_t kBitmapLineStyle = 0x100;
    static constexpr uint32_t kWindingEvenOdd = 1;
    static constexpr uint32_t kWindingNonZero = 2;
    // Spread and interpolation bits of a gradient command's flags.
    static constexpr uint32_t kGradientReflect = 0x0800;
    static constexpr uint32_t kGradientRepeat = 0x1000;
    static constexpr uint32_t kGradientLinearRgb = 0x0200;

    // One command as read back.
    struct Command {
        uint8_t kind = 0;
        uint8_t flagA = 0;
        uint8_t flagB = 0;
        const uint32_t* fields = nullptr;  // the words after the header
        int32_t I(int32_t i) const { return static_cast<int32_t>(fields[i]); }
        uint32_t U(int32_t i) const { return fields[i]; }
        const void* Pointer(int32_t i) const;
    };

    // The list of the object, made on its first drawing call.
    static DrawingCommandList* Ensure(SObject* owner);
    static DrawingCommandList* Of(const SObject* owner);

    DrawingCommandList();
    // Made by every command list and text line: objects are measured by what they draw.
    static void InstallObjectMeasures();
    ~DrawingCommandList() override;
    DrawingCommandList(const DrawingCommandList&) = delete;
    DrawingCommandList& operator=(const DrawingCommandList&) = delete;

    // Empties the list (the buffer is kept), and marks the owner changed when given.
    void Clear(SObject* owner);
    // Gives back the buffer of a list without commands.
    void FreeEmptyBuffer();
    void BeginFill(SObject* owner, uint32_t colour, bool noFill, double alphaPercent);
    void LineStyle(SObject* owner, int32_t thicknessPixels, uint32_t colour, bool noLine, uint16_t lineFlags,
                   double alphaPercent, int32_t miterLimit);
    // Nothing is appended for more than 16 stops or a ratio above 255.
    void BeginGradientFill(SObject* owner, uint16_t gradientKind, uint32_t stopCount, const uint32_t* colours,
                           double* alphas, const uint32_t* ratios, const GeomMatrix& matrix, bool noFill,
                           uint32_t gradientFlags, bool isLineStyle);
    // matrix: bitmap pixels to twips. The command owns the bitmap.
    void BeginBitmapFill(SObject* owner, std::unique_ptr<DrawingBitmap> bitmap, const GeomMatrix& matrix, bool clipped,
                         bool smoothed, bool isLineStyle);
    // matrix: shader pixels to twips. The command owns the shader.
    void BeginShaderFill(SObject* owner, std::unique_ptr<DrawingShader> shader, const GeomMatrix& matrix,
                         bool isLineStyle);
    void MoveTo(SObject* owner, int32_t x, int32_t y, bool separator = false);
    void LineTo(SObject* owner, int32_t x, int32_t y, bool advancePen = true);
    void CurveTo(SObject* owner, int32_t cx, int32_t cy, int32_t ax, int32_t ay);
    void CubicCurveTo(SObject* owner, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t ax, int32_t ay);
    void EndFill(SObject* owner);
    // commands: path codes; data: pixel coordinates; winding 1 even-odd, 2 non-zero.
    void DrawPath(SObject* owner, const int32_t* commands, int32_t commandCount, const double* data, int32_t dataCount,
                  uint32_t winding);
    // vertices: pixel (x, y) pairs; indices: three per triangle, or none for consecutive vertices;
    // uvt: (u, v) or (u, v, t) per vertex, or none; culling 0 none, 1 positive, -1 negative.
    void DrawTriangles(SObject* owner, const double* vertices, int32_t vertexCount, const int32_t* indices,
                       int32_t indexCount, const double* uvt, int32_t uvtCount, int32_t culling);
    // The same commands for another owner (every path's continues-previous flag cleared).
    std::unique_ptr<DrawingCommandList> Clone(SObject* newOwner) const;

    // Walks the commands; false from visit ends the walk.
    template <typename Visit>
    void ForEach(Visit visit) const {
        const uint32_t* at = m_words.get();
        for (uint32_t i = 0; i < m_count; ++i) {
            Command c = Read(at);
            at += at[0] >> 8 & 0xFF;
            if (!visit(c)) return;
        }
    }
    uint32_t Count() const { return m_count; }
    int32_t CapacityWords() const { return m_capacity; }
    // The running stroke bounds: lines padded by their width and, with miter joints, by the
    // longest miter they may reach.
    const SRECT& StrokeBounds() const { return m_strokeBounds; }
    // What measures the owner: the stroke bounds, worked out from the real strokes (their
    // joints and caps) once after appends while some line style had miter joints.
    const SRECT& StrokeBounds(const SObject* owner) const;
    const SRECT& GeometryBounds() const { return m_geometryBounds; }
    int32_t PenX() const { return m_penX; }
    int32_t PenY() const { return m_penY; }
    int32_t LineWidth() const { return m_lineWidth; }
    int32_t MaxMiterLimit() const { return m_maxMiterLimit; }
    bool ExactStrokeBoundsPending() const { return m_exactStrokeBoundsPending; }
    bool HasScalingStroke() const { return m_hasScalingStroke; }
    bool HasNonScalingStroke() const { return m_hasNonScalingStroke; }
    // The path data of DrawPath commands: codes and twips coordinates.
    const PathArray<int32_t>& PathCommands() const { return m_paths.Integers(); }
    const PathArray<float>& PathData() const { return m_paths.Floats(); }
    // Texture coordinates of DrawTriangles commands (their indices and twips vertices share the
    // path arrays above).
    const PathArray<float>& PathTexture() const { return m_paths.Texture(); }
    // The collector the path data's storage is reported to, as memory of the owner's script
    // object (null: none).
    void SetMemoryReport(zvm::GC* gc) { m_paths.SetMemoryReport(gc); }
    const DrawingCommandStore& Paths() const { return m_paths; }

private:
    static Command Read(const uint32_t* at);
    // The one writer: the fields of the kind from the operands, then pen, line state and bounds.
    void Append(SObject* owner, uint8_t kind, const uint32_t* fields, int32_t fieldWords, uint8_t flagA = 0,
                uint8_t flagB = 0);
    void UpdateBounds(SObject* owner, const Command& c);
    void FreeOwned();
    int32_t Pad() const;

    std::unique_ptr<uint32_t[]> m_words;
    int32_t m_capacity = 0;
    int32_t m_used = 0;   // words in use
    int32_t m_last = -1;  // word index of the last command
    uint32_t m_count = 0;
    mutable SRECT m_strokeBounds;
    SRECT m_geometryBounds;
    int32_t m_penX = 0;
    int32_t m_penY = 0;
    int32_t m_lineWidth = 0;
    int32_t m_miterLimit = 0;
    int32_t m_maxMiterLimit = 0;
    bool m_invalidateOwner = true;
    mutable bool m_exactStrokeBoundsPending = false;
    bool m_hasNonScalingStroke = false;
    bool m_hasScalingStroke = false;
    DrawingCommandStore m_paths;
};

// A path command's points, two values each rounded to twips, read within its share of the data.
class PathPointReader {
public:
    PathPointReader(const PathArray<float>& data, uint32_t first, uint32_t end)
        : m_data(data), m_at(first), m_end(std::min<uint32_t>(end, static_cast<uint32_t>(data.size()))) {}
    // False, leaving the point, once the path's data runs out.
    bool Next(SPOINT* p) {
        if (m_at + 2 > m_end) return false;
        *p = SPOINT{static_cast<int32_t>(std::lround(m_data[m_at])),
                    static_cast<int32_t>(std::lround(m_data[m_at + 1]))};
        m_at += 2;
        return true;
    }

private:
    const PathArray<float>& m_data;
    uint32_t m_at;
    const uint32_t m_end;
};
