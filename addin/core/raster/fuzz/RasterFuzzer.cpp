// Random edge lists and fills painted at a random factor onto a small canvas.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/raster/BitmapFill.h"
#include "core/raster/BlendModes.h"
#include "core/raster/GlyphFillData.h"
#include "core/raster/GradRampHashTable.h"
#include "core/raster/Gradient.h"
#include "core/raster/MemoryCanvas.h"
#include "core/raster/RRaster.h"
#include "core/raster/ShaderSpanRunner.h"
#include "core/ssmir/ShaderInterpreter.h"

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int32_t Coordinate() {
        uint8_t kind = Byte();
        int32_t v = static_cast<int8_t>(Byte()) * 4 + Byte() % 4;
        if (kind % 8 == 0) {
            uint32_t wide = 0;
            for (int i = 0; i < 4; ++i) wide = wide << 8 | Byte();
            std::memcpy(&v, &wide, sizeof(v));
        }
        return v;
    }
    bool More() const { return m_pos < m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

int32_t Shifted(int32_t v, int shift) { return static_cast<int32_t>(static_cast<uint32_t>(v) << shift); }

// Bitmaps marked opaque (their fills hide what lies below and paint straight into the row):
// 32-bit 6 x 4, 16-bit 5 x 3, or a surface showing the 32-bit one.
SBitmap* OpaqueBitmap(int which) {
    static SBitmap* bitmaps[3] = {};
    if (bitmaps[0] == nullptr) {
        for (int i = 0; i < 3; ++i) bitmaps[i] = new SBitmap();
        bitmaps[0]->AllocBits(SBitmap::kFormat32Bit, 6, 4);
        for (int32_t i = 0; i < bitmaps[0]->GetRowBytes() * 4; ++i)
            bitmaps[0]->GetBits()[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 41);
        bitmaps[1]->AllocBits(SBitmap::kFormat16Bit, 5, 3);
        for (int32_t i = 0; i < bitmaps[1]->GetRowBytes() * 3; ++i)
            bitmaps[1]->GetBits()[i] = static_cast<uint8_t>(i * 29);
        bitmaps[2]->AllocBits(SBitmap::kFormatSurface, 6, 4);
        bitmaps[2]->AttachSource(bitmaps[0]);
        for (SBitmap* b : bitmaps) b->m_allOpaque = true;
    }
    return bitmaps[which % 3];
}

// Bitmaps shared by every run: 32-bit 3 x 2, 32-bit 8 x 8 (with mip levels), 16-bit 5 x 3; with
// bits 4 and 5 both set, indexed 4 x 3 or 32-bit 1 x 1 by bit 6; with bit 7, an opaque one.
SBitmap* Bitmap(int which) {
    if ((which & 0x80) != 0) return OpaqueBitmap(which);
    if ((which & 0x30) == 0x30) {
        static SBitmap* more[2] = {};
        SBitmap*& b = more[(which >> 6) & 1];
        if (b == nullptr) {
            b = new SBitmap();
            const bool indexed = ((which >> 6) & 1) == 0;
            b->AllocBits(indexed ? SBitmap::kFormat8BitIndexed : SBitmap::kFormat32Bit, indexed ? 4 : 1,
                         indexed ? 3 : 1);
            for (int32_t i = 0; i < b->GetRowBytes() * b->GetHeight(); ++i)
                b->GetBits()[i] = static_cast<uint8_t>(i * 91);
            if (indexed) {
                uint32_t colors[SBitmap::kColorTableEntries];
                for (int32_t i = 0; i < SBitmap::kColorTableEntries; ++i) {
                    const uint32_t a = static_cast<uint32_t>(i * 53) & 0xFF;
                    colors[i] = a << 24 | (a * 3 / 4) << 16 | (a / 2) << 8 | (a / 5);
                }
                b->SetColorTable(colors, SBitmap::kColorTableEntries);
            }
        }
        return b;
    }
    static SBitmap* bitmaps[3] = {};
    static const int32_t kSizes[3][3] = {
        {SBitmap::kFormat32Bit, 3, 2}, {SBitmap::kFormat32Bit, 8, 8}, {SBitmap::kFormat16Bit, 5, 3}};
    SBitmap*& b = bitmaps[which % 3];
    if (b == nullptr) {
        const int32_t* k = kSizes[which % 3];
        b = new SBitmap();
        b->AllocBits(static_cast<uint32_t>(k[0]), k[1], k[2]);
        for (int32_t i = 0; i < b->GetRowBytes() * k[2]; ++i) b->GetBits()[i] = static_cast<uint8_t>(i * 37);
    }
    return b;
}

ColorTransform Transform(Reader& in) {
    ColorTransform t;
    for (ColorTransform::Pair& p : t.channel) {
        p.mul = static_cast<int16_t>(in.Coordinate());
        p.add = static_cast<int16_t>(in.Coordinate());
    }
    t.UpdateKind();
    return t;
}

float Float(Reader& in) {
    const int32_t v = in.Coordinate();
    float f;
    // Raw bit patterns (infinities and NaNs among them) now and then.
    if ((v & 0xF0000000) == 0x70000000) {
        std::memcpy(&f, &v, sizeof(f));
        return f;
    }
    return static_cast<float>(v) / 64.0f;
}

// Glyph images the fuzzer makes; placements asking for glyph n get image n, odd glyphs fail.
class FuzzRenderer final : public GlyphRenderer {
public:
    std::vector<std::unique_ptr<GlyphImage>> images;
    std::vector<std::unique_ptr<uint32_t[]>> pixels;
    void RenderPlacement(GlyphFillData*, GlyphPlacement* p) override {
        if (p->glyph % 2 != 0 || p->glyph / 2 >= images.size()) return;
        const GlyphImage* image = images[p->glyph / 2].get();
        p->right = static_cast<int32_t>(static_cast<int64_t>(p->left) + image->width);
        p->bottom = static_cast<int32_t>(static_cast<int64_t>(p->top) + image->height);
        p->image = image;
    }
    void ReleaseImage(const GlyphImage*) override {}
    const GlyphImage* Make(Reader& in) {
        const int32_t w = 1 + in.Byte() % 7, h = 1 + in.Byte() % 5;
        auto bits = std::make_unique<uint32_t[]>(static_cast<size_t>(w * h));
        for (int32_t i = 0; i < w * h; ++i) {
            const uint8_t how = in.Byte();
            // Empty runs now and then, some reaching past the row.
            bits[i] = how % 5 == 0 ? uint32_t{in.Byte()} << 24 : uint32_t{how} * 0x010101u;
        }
        images.push_back(
            std::make_unique<GlyphImage>(GlyphImage{static_cast<uint16_t>(w), static_cast<uint16_t>(h), bits.get()}));
        pixels.push_back(std::move(bits));
        return images.back().get();
    }
};

// A shader whose colour follows its coordinates (red x / 16, green y / 16), with an instance for
// each paint thread; made once.
ShaderInterpreter* CoordinateShader() {
    static ShaderInterpreter* instance = [] {
        auto rec = [](SsmirOp op, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0, uint8_t b2 = 0) {
            return SsmirInstruction{static_cast<uint8_t>(op), 0, b2, 0, a, b, c, d};
        };
        const float sixteenth = 1.0f / 16, one = 1.0f;
        uint32_t s, o;
        std::memcpy(&s, &sixteenth, 4);
        std::memcpy(&o, &one, 4);
        static std::vector<SsmirInstruction> program = {
            rec(SsmirOp::Header, 0),
            rec(SsmirOp::Const, 2, 0, 0, s),
            rec(SsmirOp::Const, 6, 0, 0, 0),
            rec(SsmirOp::Const, 7, 0, 0, o),
            rec(SsmirOp::OutCoordX, 0),
            rec(SsmirOp::OutCoordY, 1),
            rec(SsmirOp::Mov, 4, 0, 4),
            rec(SsmirOp::Mul, 4, 2, 4),
            rec(SsmirOp::Mov, 5, 1, 5),
            rec(SsmirOp::Mul, 5, 2, 5),
            rec(SsmirOp::WriteOutput, 4, 0, 0, 0, 0xF),
            rec(SsmirOp::Advance, 0),
        };
        program[0].a = static_cast<uint32_t>(program.size());
        program[0].b = 4;
        program[0].c = 8;
        static ShaderInputDesc table[16] = {};
        return ShaderInterpreter::CreateInstances(program.data(), table, 1);
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    static const int32_t kFactors[] = {1, 2, 4, 8, 16};
    const int32_t aa = kFactors[in.Byte() % 5];
    const int32_t width = 1 + in.Byte() % 40, height = 1 + in.Byte() % 40;
    MemoryCanvas canvas;
    if (!canvas.Allocate(width, height)) return 0;
    // Declared before the fills and the rasterizer: the last fill gives its ramp back first.
    GradRampHashTable ramps;
    RRaster raster(nullptr);
    raster.contentVersion = in.Byte() % 16;
    raster.Attach(&canvas, nullptr, aa);
    raster.ResetEdgeTable();
    const uint8_t flags = in.Byte();
    if (flags & 1) {
        const uint8_t bgr[3] = {in.Byte(), in.Byte(), in.Byte()};
        raster.SetBackground(bgr, (flags & 2) != 0, nullptr, 0);
    }
    if (flags & 8) raster.gradRamps = &ramps;
    if (flags & 32) raster.edgePixelSums = RRaster::kSumAlways;
    if (flags & 4) {
        // Up to three rectangle fills, bitmaps or black.
        const int32_t n = 1 + in.Byte() % 3;
        SRECT rects[6];
        SBitmap* bitmaps[3];
        for (int32_t i = 0; i < n; ++i) {
            for (SRECT* r : {&rects[2 * i], &rects[2 * i + 1]}) {
                r->xmin = in.Coordinate(), r->xmax = in.Coordinate(), r->ymin = in.Coordinate(),
                r->ymax = in.Coordinate();
            }
            const uint8_t which = in.Byte();
            bitmaps[i] = which % 4 == 3 ? nullptr : Bitmap(which);
        }
        raster.AddRectFills(rects, bitmaps, n, (flags & 16) != 0);
    }
    // Before the fills: their lists give their images back when they go.
    FuzzRenderer renderer;
    GlyphCacheLock cacheLock;
    // Up to four lists, each with up to three fills.
    std::vector<std::unique_ptr<RFill>> fills;
    std::vector<std::unique_ptr<REdge[]>> lists;
    for (int list = 0; list < 4 && in.More(); ++list) {
        RFill* head = nullptr;
        RFill* mine[3];
        const int nFills = 1 + in.Byte() % 3;
        for (int i = 0; i < nFills; ++i) {
            auto f = std::make_unique<RFill>();
            f->SetColor(in.Byte(), in.Byte(), in.Byte(), in.Byte());
            const uint8_t kind = in.Byte();
            if (kind % 8 == 0) f->SetType(RFill::kErase);
            if (kind % 8 == 2) {
                const uint8_t how = in.Byte();
                const ColorTransform t = Transform(in);
                BitmapFillData* b =
                    f->SetBitmap(Bitmap(how), (kind & 16) != 0, (kind & 32) != 0, (how & 4) != 0 ? &t : nullptr);
                b->inverse.a = Shifted(in.Coordinate(), in.Byte() % 20), b->inverse.b = in.Coordinate();
                b->inverse.c = in.Coordinate(), b->inverse.d = Shifted(in.Coordinate(), in.Byte() % 20);
                b->inverse.tx = in.Coordinate(), b->inverse.ty = in.Coordinate();
                // Bit 2 asks for the box filter of minified bitmaps.
                raster.bitmapFlags = (kind >> 6) | (how & 8 ? 4u : 0u);
            }
            if (kind % 8 == 3) {
                const uint8_t how = in.Byte();
                float m[9];
                for (float& v : m) v = Float(in);
                const ColorTransform t = Transform(in);
                PerspectiveBitmapFillData* p = f->SetPerspectiveBitmap(Bitmap(how), m, (kind & 16) != 0,
                                                                       (kind & 32) != 0, (how & 4) != 0 ? &t : nullptr);
                p->offsetX = Float(in), p->offsetY = Float(in);
                raster.bitmapFlags = kind >> 6;
            }
            if (kind % 8 == 4) {
                // Glyph images placed anywhere, some rendered while painting.
                f->SetType((kind & 16) != 0 ? RFill::kGlyphLcd : RFill::kGlyphGray);
                GlyphFillData* glyphs = f->GlyphList();
                glyphs->renderer = &renderer;
                glyphs->cacheLock = &cacheLock;
                const int32_t n = in.Byte() % 7;
                for (int32_t g = 0; g < n; ++g) {
                    GlyphPlacement p;
                    const uint8_t how = in.Byte();
                    p.left = in.Coordinate(), p.top = in.Coordinate();
                    p.color = static_cast<uint32_t>(in.Coordinate());
                    p.lcdPhase = static_cast<uint8_t>(how % 4);
                    p.gammaBlend = (how >> 2) & 1;
                    p.contrastLevel = static_cast<uint8_t>((how >> 3) % 9);
                    if ((how & 0x80) != 0) {
                        p.glyph = in.Byte() % 8;
                        p.top = p.bottom = in.Coordinate();
                        p.ready = 0;
                    } else {
                        p.image = renderer.Make(in);
                        p.right = static_cast<int32_t>(static_cast<int64_t>(p.left) + p.image->width);
                        p.bottom = static_cast<int32_t>(static_cast<int64_t>(p.top) + p.image->height);
                        p.ready = 1;
                    }
                    glyphs->AddGlyph(p, GlyphRenderSettings{});
                }
                for (int32_t g = 0; g < 4; ++g) renderer.Make(in);
            }
            if (kind % 8 == 5) {
                const ColorTransform t = Transform(in);
                ShaderFillData* shader = f->SetShader(CoordinateShader(), (kind & 16) != 0 ? &t : nullptr);
                shader->a = Shifted(in.Coordinate(), in.Byte() % 20), shader->b = in.Coordinate();
                shader->c = in.Coordinate(), shader->d = Shifted(in.Coordinate(), in.Byte() % 20);
                shader->tx = in.Coordinate(), shader->ty = in.Coordinate();
            }
            if (kind % 8 == 1) {
                GradientRecord record;
                record.count = static_cast<uint8_t>(in.Byte() % 17);
                for (int s = 0; s < record.count; ++s) {
                    record.ratio[s] = in.Byte();
                    record.colour[s] = static_cast<uint32_t>(in.Coordinate());
                }
                static const uint32_t kKinds[] = {GradientFillData::kLinear, GradientFillData::kRadial,
                                                  GradientFillData::kFocal};
                GradientFillData* g =
                    f->SetGradient(record, kKinds[in.Byte() % 3], in.Byte(), static_cast<int16_t>(in.Coordinate()));
                g->inverse.a = Shifted(in.Coordinate(), in.Byte() % 24), g->inverse.b = in.Coordinate();
                g->inverse.c = in.Coordinate(), g->inverse.d = Shifted(in.Coordinate(), in.Byte() % 24);
                g->inverse.tx = in.Coordinate(), g->inverse.ty = in.Coordinate();
            }
            f->depthKey = static_cast<uint32_t>(i);
            f->BuildPaint(&raster);
            f->next = head;
            head = f.get();
            mine[i] = f.get();
            fills.push_back(std::move(f));
        }
        const int nEdges = in.Byte() % 24;
        if (nEdges == 0) continue;
        auto edges = std::make_unique<REdge[]>(static_cast<size_t>(nEdges));
        for (int i = 0; i < nEdges; ++i) {
            REdge& e = edges[i];
            e.anchor1 = {in.Coordinate(), in.Coordinate()};
            e.control = {in.Coordinate(), in.Coordinate()};
            e.anchor2 = {in.Coordinate(), in.Coordinate()};
            if (e.anchor1.y > e.anchor2.y) std::swap(e.anchor1, e.anchor2);
            const uint8_t how = in.Byte();
            e.isLine = how & 1;
            e.rule = static_cast<uint8_t>((how >> 1) % 3);
            e.dir = e.rule == REdge::kRuleWinding ? ((how & 8) ? 1 : -1) : 0;
            e.fill1 = mine[(how >> 4) % nFills];
            e.fill2 = e.rule == REdge::kRuleToggleBoth ? mine[(how >> 6) % nFills] : nullptr;
            if (in.Byte() & 1) e.fineBits = REdge::kFineBits;
            e.next = i + 1 < nEdges ? &edges[i + 1] : nullptr;
        }
        const uint8_t layered = in.Byte();
        if (layered % 3 == 0) {
            // Up to three open layers in random modes.
            BlendLayerStack stack;
            for (int k = 0; k <= layered % 3 + (layered >> 6) % 3 && k < 3; ++k) {
                const uint8_t mode = static_cast<uint8_t>(in.Byte() % 16);
                stack.Push(mode, nullptr);
                // A shader layer runs the coordinate shader, or has none.
                if (mode == kBlendModeShader && in.Byte() % 2 == 0) stack.shaders[stack.count - 1] = CoordinateShader();
                if (in.Byte() % 2 == 0) raster.AdvanceLayerSerial(&stack);
            }
            raster.AddEdges(&edges[0], head, nullptr, &stack);
        } else {
            raster.AddEdges(&edges[0], head, nullptr, nullptr);
        }
        lists.push_back(std::move(edges));
        if (in.Byte() % 4 == 0) raster.Flush();
    }
    raster.Flush();
    return 0;
}
