// Drawing paths and triangle meshes from arbitrary bytes, recorded, measured, drawn, hit and
// copied: unknown commands, short coordinates, bad indices and odd texture lengths end quietly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/GraphicsDataCollection.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display/GraphicsGlue.h"

namespace {

constexpr int32_t kSize = 48;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_at(data), m_end(data + size) {}
    bool More() const { return m_at < m_end; }
    uint8_t Byte() { return m_at < m_end ? *m_at++ : 0; }
    // A coordinate in pixels, mostly on the canvas and now and then far outside it.
    double Number() {
        const auto b = static_cast<int8_t>(Byte());
        return b == -128 ? 1e12 : b * 0.75;
    }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
};

// A bitmap fill's pixels: a small bitmap of the input's bytes.
class FuzzBitmap : public DrawingBitmap {
public:
    explicit FuzzBitmap(Reader* in) {
        m_bitmap.AllocBits(SBitmap::kFormat32Bit, 1 + in->Byte() % 6, 1 + in->Byte() % 6);
        m_bitmap.m_hasTransparency = true;
        uint8_t* bits = m_bitmap.GetBits();
        for (int32_t i = 0; i < m_bitmap.GetRowBytes() * m_bitmap.GetHeight(); ++i) bits[i] = in->Byte();
    }
    SBitmap* Bitmap() override { return &m_bitmap; }
    std::unique_ptr<DrawingBitmap> CloneFor(SObject*) const override { return std::make_unique<FuzzBitmap>(*this); }
    FuzzBitmap(const FuzzBitmap& other) : DrawingBitmap() {
        m_bitmap.AllocBits(SBitmap::kFormat32Bit, other.m_bitmap.GetWidth(), other.m_bitmap.GetHeight());
        m_bitmap.m_hasTransparency = true;
        std::memcpy(m_bitmap.GetBits(), const_cast<SBitmap&>(other.m_bitmap).GetBits(),
                    static_cast<size_t>(m_bitmap.GetRowBytes()) * m_bitmap.GetHeight());
    }

private:
    SBitmap m_bitmap;
};

}  // namespace

// The drawing read back is a well-formed record stream: each segment a known style, then only
// whole moves, lines and curves.
void CheckRecords(const std::vector<double>& r) {
    size_t i = 0;
    bool inSegment = false;
    while (i < r.size()) {
        const double code = r[i];
        if (code == 0) {
            if (i + 5 > r.size()) std::abort();
            size_t style = i + 4;
            if (r[style] == 0) {
                i = style + 3;
            } else if (r[style] == 2) {
                i = style + 10;
            } else if (r[style] == 1) {
                if (style + 12 > r.size()) std::abort();
                i = style + 12 + 2 * static_cast<size_t>(r[style + 11]);
            } else {
                std::abort();
            }
            inSegment = true;
        } else {
            const size_t values = code == 3 ? 4 : (code == 1 || code == 2) ? 2 : 99;
            if (!inSegment || values == 99 || i + 1 + values > r.size()) std::abort();
            i += 1 + values;
        }
    }
    if (i != r.size()) std::abort();
}

// Each step is an operation byte and its operands: 0 a path, 1 a mesh, 2 a fill, 3 a line
// style, 4 the end of a fill, 5 a bitmap fill or line (meshes under it map their texture).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InstallScriptHostHooks();
    CorePlayer player;
    DisplayList display(&player);
    display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, 2, DisplayList::kShowAll);
    auto* node = new SObject(&player, &display);
    node->m_parent = display.Root();
    display.Root()->m_bottomChild = node;
    DrawingCommandList* list = DrawingCommandList::Ensure(node);
    Reader in(data, size);
    for (int32_t step = 0; step < 64 && in.More(); ++step) {
        switch (in.Byte() % 6) {
        case 0: {
            std::vector<int32_t> commands(in.Byte() % 24);
            for (int32_t& c : commands) c = in.Byte() % 9 - 1;
            std::vector<double> points(in.Byte() % 48);
            for (double& p : points) p = in.Number();
            list->DrawPath(node, commands.data(), static_cast<int32_t>(commands.size()), points.data(),
                           static_cast<int32_t>(points.size()),
                           (in.Byte() & 1) ? DrawingCommandList::kWindingNonZero : DrawingCommandList::kWindingEvenOdd);
            break;
        }
        case 1: {
            std::vector<double> vertices(in.Byte() % 40);
            for (double& v : vertices) v = in.Number();
            std::vector<int32_t> indices(in.Byte() % 30);
            for (int32_t& i : indices) i = static_cast<int8_t>(in.Byte()) % 24;
            std::vector<double> uvt(in.Byte() % 64);
            for (double& t : uvt) t = in.Number() / 32;
            list->DrawTriangles(node, vertices.data(), static_cast<int32_t>(vertices.size()), indices.data(),
                                static_cast<int32_t>(indices.size()), uvt.data(), static_cast<int32_t>(uvt.size()),
                                static_cast<int8_t>(in.Byte()) % 2);
            break;
        }
        case 2: list->BeginFill(node, 0x102030u * in.Byte(), false, in.Byte() % 101); break;
        case 3: list->LineStyle(node, in.Byte() % 8, 0x406080, in.Byte() == 0, in.Byte() & 0x3F, 100, 768); break;
        case 4: list->EndFill(node); break;
        default: {
            auto bitmap = std::make_unique<FuzzBitmap>(&in);
            GeomMatrix matrix;
            matrix.kind = GeomMatrix::kFloat;
            auto twips = [&in] { return static_cast<int32_t>(std::clamp(in.Number() * 20, -2e9, 2e9)); };
            const double a = in.Number() * 20, b = in.Number(), c = in.Number(), d = in.Number() * 20;
            const int32_t tx = twips(), ty = twips();
            matrix.Set(a, b, c, d, tx, ty);
            const uint8_t flags = in.Byte();
            list->BeginBitmapFill(node, std::move(bitmap), matrix, (flags & 1) != 0, (flags & 2) != 0,
                                  (flags & 4) != 0);
            break;
        }
        }
    }
    MemoryCanvas canvas;
    if (canvas.Allocate(kSize, kSize)) {
        DisplayRenderer renderer(&display);
        renderer.UpdateScreen(&canvas, 0xFFFFFF);
    }
    DisplayHitTest hits;
    for (int32_t p = 0; p < 3; ++p) hits.FindObjectAtPoint(&display, 100 + p * 300, 100 + p * 250);
    SObject other(&player, &display);
    std::unique_ptr<DrawingCommandList> copy = list->Clone(&other);
    if (copy->Count() != list->Count()) std::abort();
    std::vector<SBitmap*> bitmaps;
    CheckRecords(GraphicsDataCollection::Collect(node, true, &bitmaps));
    GraphicsDataCollection::End(node);
    return 0;
}
