// TextLine's native side: the recorded walk of a composed line, the atoms and ink read from it,
// the glyphs drawn as filled outlines, and the natives that read them back in pixels.
#include "zvmglue/TextLineGlue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/CorePlayer.h"
#include "core/Skelv_Support/LayoutDump.h"
#include "core/Skelv_Support/SkelvSupport.h"
#include "core/Skelv_Support/TextSupport.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvLineWalk.h"
#include "modules/text/SkelvPathSink.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvScaler.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/PlayerToplevel.h"
#include "zvmglue/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kRangeError = 2006;
constexpr int32_t kIllegalOperation = 2181;
// Outlines come in 16.16 pixels; the scaler's outline mode of the device glyphs.
constexpr int32_t kOutlineFixedOne = 0x10000;
constexpr int32_t kOutlineMode = 1;
constexpr int32_t kScalerRenderMode = 1;
constexpr int32_t kScalerRenderFlags = 0;

PlayerToplevel* Top(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }
TextLineObject* Line(ScriptObject* self) { return reinterpret_cast<TextLineObject*>(self); }

// 1/2048 px to twips: toward minus infinity for the low edges, plus infinity for the high ones.
int32_t FloorTwips(int64_t v) {
    return static_cast<int32_t>(std::floor(double(v) * TextLineObject::kTwipsPerPixel / TextLineObject::kFixedOne));
}
int32_t CeilTwips(int64_t v) {
    return static_cast<int32_t>(std::ceil(double(v) * TextLineObject::kTwipsPerPixel / TextLineObject::kFixedOne));
}

// The walk that reads a line's atoms, counts its glyphs and measures its ink from the fonts'
// boxes (y up, 1/2048 px).
struct MeasureWalk {
    SkelvLineVisitor visitor{};  // first: the callbacks find the walk through it
    std::vector<TextLineObject::Atom>* atoms;
    std::vector<TextLineObject::Graphic>* graphics;
    int32_t glyphs = 0;
    int64_t x0 = std::numeric_limits<int64_t>::max(), y0 = x0, x1 = std::numeric_limits<int64_t>::min(), y1 = x1;

    MeasureWalk(std::vector<TextLineObject::Atom>* atomsOut, std::vector<TextLineObject::Graphic>* graphicsOut)
        : atoms(atomsOut), graphics(graphicsOut) {
        visitor.Graphic = [](SkelvLineVisitor* v, int32_t, const void* record, int32_t x, int32_t y, int32_t) {
            const auto* render = static_cast<const SkelvRenderRecord*>(record);
            const intptr_t client = render != nullptr ? reinterpret_cast<intptr_t>(render->client) : 0;
            if (client > 0) reinterpret_cast<MeasureWalk*>(v)->graphics->push_back({int32_t(client - 1), x, y});
        };
        visitor.Glyph = [](SkelvLineVisitor* v, SkelvFont* font, int32_t, int32_t size, const void*, int32_t x,
                           int32_t y, int32_t) {
            auto* w = reinterpret_cast<MeasureWalk*>(v);
            ++w->glyphs;
            if (font == nullptr) return;
            const int32_t upem = SkelvFont::GetUnitsPerEm(font);
            if (upem <= 0) return;
            int32_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
            SkelvFont_GetBoundingBox(font, &bx0, &by0, &bx1, &by1);
            auto scale = [&](int32_t units) { return int64_t(units) * size / upem; };
            w->x0 = std::min(w->x0, x + scale(bx0));
            w->x1 = std::max(w->x1, x + scale(bx1));
            w->y0 = std::min(w->y0, y + scale(by0));
            w->y1 = std::max(w->y1, y + scale(by1));
        };
        visitor.Cluster = [](SkelvLineVisitor* v, int32_t left, int32_t centre, int32_t right, int32_t sourceLeft,
                             int32_t sourceRight, int32_t wordLeft, int32_t, int32_t level) {
            auto* w = reinterpret_cast<MeasureWalk*>(v);
            int32_t begin = std::min(sourceLeft, sourceRight), end = std::max(sourceLeft, sourceRight);
            if (end == begin) ++end;
            w->atoms->push_back({left, centre, right, begin, end, level, wordLeft != 0});
        };
    }
};

// The walk that draws: each glyph's outline at its pen, filled in its run's colour. Scalers are
// made once per font of the line.
struct DrawWalk {
    SkelvLineVisitor visitor{};
    SkelvHostOps* ops;
    SObject* node;
    DrawingCommandList* list;
    std::vector<std::pair<SkelvFont*, SkelvScaler*>> scalers;
    uint32_t colour = 0;
    int32_t alpha = -1;

    DrawWalk(SkelvHostOps* hostOps, SObject* owner, DrawingCommandList* commands)
        : ops(hostOps), node(owner), list(commands) {
        visitor.Glyph = [](SkelvLineVisitor* v, SkelvFont* font, int32_t gid, int32_t size, const void* record,
                           int32_t x, int32_t y,
                           int32_t) { reinterpret_cast<DrawWalk*>(v)->Glyph(font, gid, size, record, x, y); };
    }
    ~DrawWalk() {
        if (alpha >= 0) list->EndFill(node);
        for (auto& [font, scaler] : scalers) SkelvScaler_Destroy(scaler);
    }
    SkelvScaler* ScalerOf(SkelvFont* font) {
        for (auto& [f, s] : scalers)
            if (f == font) return s;
        SkelvError error = 0;
        SkelvScaler* scaler = SkelvScaler_Create(ops, &error, font, ops, kScalerRenderMode, kScalerRenderFlags);
        if (scaler != nullptr && error == 0) SkelvScaler_SetOutlineMode(scaler, &error, kOutlineMode);
        if (scaler != nullptr && error != 0) {
            SkelvScaler_Destroy(scaler);
            scaler = nullptr;
        }
        scalers.emplace_back(font, scaler);
        return scaler;
    }
    void Glyph(SkelvFont* font, int32_t gid, int32_t size, const void* record, int32_t penX, int32_t penY) {
        if (font == nullptr || size <= 0) return;
        SkelvScaler* scaler = ScalerOf(font);
        if (scaler == nullptr) return;
        const auto* render = static_cast<const SkelvRenderRecord*>(record);
        const uint32_t rgb = render != nullptr ? render->colour & 0xFFFFFF : 0;
        const int32_t a = render != nullptr ? int32_t(render->colour >> 24) : 255;
        if (a != alpha || rgb != colour) {
            if (alpha >= 0) list->EndFill(node);
            list->BeginFill(node, rgb, false, a * 100.0 / 255.0);
            colour = rgb;
            alpha = a;
        }
        // The size in 16.16 pixels, upright.
        const int32_t scale = int32_t(int64_t(size) * kOutlineFixedOne / TextLineObject::kFixedOne);
        SkelvTransform t{scale, 0, 0, scale, 0, 0};
        SkelvGlyphOutline outline{};
        SkelvError error = 0;
        SkelvScaler_GetOutline(scaler, &error, uint32_t(gid), &t, &outline);
        if (error == 0 && outline.words != nullptr) Emit(outline.words, outline.wordCount, penX, penY);
        if (outline.words != nullptr) ops->Free(ops, outline.words);
    }
    // Outline words (16.16 px, y up) at the pen (1/2048 px, y up) as one path in pixels, y down,
    // filled by the non-zero rule as glyph outlines are.
    void Emit(const int32_t* words, int32_t count, int32_t penX, int32_t penY) {
        const double ox = double(penX) / TextLineObject::kFixedOne;
        const double oy = -double(penY) / TextLineObject::kFixedOne;
        commands.clear();
        data.clear();
        for (int32_t i = 0; i < count;) {
            const int32_t command = words[i];
            const int32_t points = command == kSkelvMove || command == kSkelvLine ? 1
                                   : command == kSkelvQuadratic                   ? 2
                                   : command == kSkelvCubic                       ? 3
                                                                                  : 0;
            if (points == 0 || count - i < 1 + 2 * points) break;  // an outline cut short ends here
            commands.push_back(command == kSkelvMove        ? DrawingCommandList::kPathMoveTo
                               : command == kSkelvLine      ? DrawingCommandList::kPathLineTo
                               : command == kSkelvQuadratic ? DrawingCommandList::kPathCurveTo
                                                            : DrawingCommandList::kPathCubicCurveTo);
            for (int32_t k = 0; k < points; ++k) {
                data.push_back(ox + double(words[i + 1 + 2 * k]) / kOutlineFixedOne);
                data.push_back(oy - double(words[i + 2 + 2 * k]) / kOutlineFixedOne);
            }
            i += 1 + 2 * points;
        }
        if (commands.empty()) return;
        list->DrawPath(node, commands.data(), int32_t(commands.size()), data.data(), int32_t(data.size()),
                       DrawingCommandList::kWindingNonZero);
    }
    std::vector<int32_t> commands;
    std::vector<double> data;
};

}  // namespace

TextLineObject::TextLineObject(VTable* vtable, ZvmObject* delegate) : ContainerObject(vtable, delegate) {}

TextLineObject::~TextLineObject() { DestroyProgram(); }

TextLineObject* TextLineObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    ClassClosure* cls = PlayerCoreOf(object->core())->GetPlayerClass(zvmglue::kTextLineClassId);
    return cls != nullptr && object->traits() != nullptr && object->traits()->subtypeof(cls->itraits())
               ? static_cast<TextLineObject*>(object)
               : nullptr;
}

void TextLineObject::DestroyProgram() {
    if (m_program == nullptr) return;
    // A program of a support that is gone went with it.
    if (TextSupportGeneration() == m_generation) SkelvLineProgram_Destroy(GetTextSupport().hostOps(), m_program);
    m_program = nullptr;
}

void TextLineObject::Clear() {
    DestroyProgram();
    m_atoms.clear();
    m_graphics.clear();
    m_metrics = Metrics{};
    if (node() != nullptr)
        if (DrawingCommandList* list = DrawingCommandList::Of(node())) list->Clear(node());
}

bool TextLineObject::Compose(SkelvRun* run, int32_t start, int32_t visibleEnd, int32_t end, const Metrics& metrics) {
    Clear();
    m_metrics = metrics;
    int32_t lineMetrics[8];
    std::copy(std::begin(metrics.baselines), std::end(metrics.baselines), lineMetrics);
    lineMetrics[6] = metrics.ascent;
    lineMetrics[7] = metrics.descent;
    m_generation = TextSupportGeneration();
    m_program = SkelvLine_BuildProgram(run, start, visibleEnd, end, lineMetrics);
    if (m_program == nullptr) return false;
    MeasureWalk measure(&m_atoms, &m_graphics);
    SkelvLine_Walk(m_program, &measure.visitor);
    m_metrics.glyphCount = measure.glyphs;
    if (measure.x0 <= measure.x1 && measure.y0 <= measure.y1) {
        // One extra pixel to the right and below.
        m_metrics.inkBounds[0] = FloorTwips(measure.x0);
        m_metrics.inkBounds[1] = CeilTwips(measure.x1 + kFixedOne);
        m_metrics.inkBounds[2] = FloorTwips(-measure.y1);
        m_metrics.inkBounds[3] = CeilTwips(kFixedOne - measure.y0);
    }
    Draw();
    return true;
}

void TextLineObject::Draw() {
    if (node() == nullptr || m_program == nullptr) return;
    DrawingCommandList* list = DrawingCommandList::Ensure(node());
    if (list == nullptr) return;
    list->Clear(node());
    DrawWalk draw(GetTextSupport().hostOps(), node(), list);
    SkelvLine_Walk(m_program, &draw.visitor);
}

TextLineClass::TextLineClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* TextLineClass::create(VTable* cvtable) { return createNative<TextLineClass>(cvtable); }
ZvmObject* TextLineClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<TextLineObject>(cls); }

TextLineObject* TextLineClass::Make(ZvmCore* core) {
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kTextLineClassId);
    Atom none[1] = {kNullAtom};
    // A line is named as every object script makes ("instanceN") by the display object's constructor.
    return static_cast<TextLineObject*>(
        atomPtr(cls->constructWithFactory(&TextLineClass::createInstanceProc, 0, none)));
}

namespace zvmglue {

double TextLine_getAscent(ZvmCore*, ScriptObject* self) {
    return double(Line(self)->metrics().ascent) / TextLineObject::kFixedOne;
}
double TextLine_getDescent(ZvmCore*, ScriptObject* self) {
    return -double(Line(self)->metrics().descent) / TextLineObject::kFixedOne;
}
double TextLine_getTextWidth(ZvmCore*, ScriptObject* self) {
    return double(Line(self)->metrics().width) / TextLineObject::kFixedOne;
}
double TextLine_getUnjustifiedTextWidth(ZvmCore*, ScriptObject* self) {
    return double(Line(self)->metrics().unjustifiedWidth) / TextLineObject::kFixedOne;
}
bool TextLine_getHasTabs(ZvmCore*, ScriptObject* self) { return Line(self)->metrics().hasTabs; }
int32_t TextLine_getAtomCount(ZvmCore*, ScriptObject* self) { return int32_t(Line(self)->atoms().size()); }

double TextLine__baseline(ZvmCore*, ScriptObject* self, int32_t which) {
    if (which < 0 || which >= 6) return 0;
    return -double(Line(self)->metrics().baselines[which]) / TextLineObject::kFixedOne;
}

// One value of an atom: 0 left, 1 right, 2 centre (px), 3 raw begin, 4 raw end (reading order),
// 5 bidi level, 6 word boundary on the left; the line's ascent and descent make the box's top and
// bottom.
double TextLine__atom(ZvmCore* core, ScriptObject* self, int32_t index, int32_t field) {
    const auto& atoms = Line(self)->atoms();
    if (index < 0 || index >= int32_t(atoms.size()))
        Top(core)->throwErrorOfClass(Toplevel::kRangeErrorClassIndex, kRangeError);
    // The raw range is kept in reading order whatever the atom's direction.
    const TextLineObject::Atom& a = atoms[size_t(index)];
    switch (field) {
    case 0: return double(a.left) / TextLineObject::kFixedOne;
    case 1: return double(a.right) / TextLineObject::kFixedOne;
    case 2: return double(a.centre) / TextLineObject::kFixedOne;
    case 3: return a.rawBegin;
    case 4: return a.rawEnd;
    case 5: return a.level;
    case 6: return a.wordBoundaryOnLeft ? 1 : 0;
    default: return 0;
    }
}

int32_t TextLine__graphicCount(ZvmCore*, ScriptObject* self) { return int32_t(Line(self)->graphics().size()); }

// One value of a placed graphic: 0 its number, 1 x, 2 y (px, y up).
double TextLine__graphicAt(ZvmCore*, ScriptObject* self, int32_t index, int32_t field) {
    const auto& graphics = Line(self)->graphics();
    if (index < 0 || index >= int32_t(graphics.size())) return 0;
    const TextLineObject::Graphic& g = graphics[size_t(index)];
    return field == 0 ? g.index : double(field == 1 ? g.x : g.y) / TextLineObject::kFixedOne;
}

// The atom holding the raw index, or -1.
int32_t TextLine_getAtomIndexAtCharIndex(ZvmCore*, ScriptObject* self, int32_t charIndex) {
    const auto& atoms = Line(self)->atoms();
    for (size_t i = 0; i < atoms.size(); ++i)
        if (charIndex >= atoms[i].rawBegin && charIndex < atoms[i].rawEnd) return int32_t(i);
    return -1;
}

// The atom whose box holds the point of the line's own coordinates (px), or -1.
int32_t TextLine__atomAtLocalPoint(ZvmCore*, ScriptObject* self, double x, double y) {
    if (std::isnan(x)) x = 0;
    if (std::isnan(y)) y = 0;
    const TextLineObject* line = Line(self);
    const double top = -double(line->metrics().ascent) / TextLineObject::kFixedOne;
    const double bottom = -double(line->metrics().descent) / TextLineObject::kFixedOne;
    if (y < top || y >= bottom) return -1;
    const auto& atoms = line->atoms();
    for (size_t i = 0; i < atoms.size(); ++i) {
        const double left = double(atoms[i].left) / TextLineObject::kFixedOne;
        const double right = double(atoms[i].right) / TextLineObject::kFixedOne;
        if (x >= std::min(left, right) && x < std::max(left, right)) return int32_t(i);
    }
    return -1;
}

// The line's layout dump, `depth` levels of two spaces in; null without a composed line.
String* TextLine__dump(ZvmCore* core, ScriptObject* self, int32_t depth) {
    const TextLineObject* line = Line(self);
    if (line->program() == nullptr) return nullptr;
    std::string text;
    {
        LayoutDumpWriter writer(std::max(depth, 0));
        LayoutDumpHost host;
        DumpTextLine(&writer, line->program(), line->metrics().ascent, line->metrics().descent, 0, &host);
        text = writer.text();
    }
    return core->newStringUTF8(text.data(), int32_t(text.size()));
}

void TextLine__refuse(ZvmCore* core, ScriptObject*) {
    Top(core)->throwErrorOfClass(Toplevel::kIllegalOperationErrorClassIndex, kIllegalOperation);
}

}  // namespace zvmglue
