// TextLine's native side: the recorded walk of a composed line, the atoms and ink read from it,
// the glyphs drawn as filled outlines, and the natives that read them back in pixels.
#include "zvmglue/text/TextLineGlue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Skelv_Support/LayoutDump.h"
#include "core/Skelv_Support/SkelvSupport.h"
#include "core/Skelv_Support/TextSupport.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/SCharacter.h"
#include "core/splay/ScriptPlayer.h"
#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvLineWalk.h"
#include "modules/text/SkelvPathSink.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvScaler.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kRangeError = 2006;
constexpr int32_t kIllegalOperation = 2181;
// Outlines come in 16.16 pixels; the scaler's outline mode of the device glyphs.
constexpr int32_t kOutlineFixedOne = 0x10000;
constexpr int32_t kOutlineMode = 1;
// The lean of a synthetic italic: x moves by this share of the height above the baseline.
constexpr double kSyntheticSlant = 0.2;
constexpr int64_t kSyntheticSlantFixed = 410;  // the same in 1/2048
constexpr int32_t kScalerRenderMode = 1;
constexpr int32_t kScalerRenderFlags = 0;

PlayerToplevel* Top(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }

// The package whose internal members the line's mirroring reads and calls.
constexpr const char* kEnginePackage = "zorvel.text.engine";

ZvmObject* ObjectOf(Atom atom) {
    return atomKind(atom) == kObjectType && !atomIsNull(atom) ? static_cast<ZvmObject*>(atomPtr(atom)) : nullptr;
}

Multiname EngineName(ZvmCore* vm, const char* name) {
    Namespace* ns = vm->internNamespace(vm->newNamespaceOfKind(vm->internConstantString(kEnginePackage),
                                                               static_cast<uint32_t>(NamespaceKind::PackageInternal)));
    return Multiname(ns, vm->internConstantString(name));
}

// Whether the object is an instance of the player's class.
bool IsInstance(ZvmObject* object, int32_t classId) {
    if (object == nullptr) return false;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(classId);
    return traits != nullptr && object->traits() != nullptr && object->traits()->subtypeof(traits);
}
TextLineObject* Line(ScriptObject* self) { return reinterpret_cast<TextLineObject*>(self); }

// 1/2048 px to twips: toward minus infinity for the low edges, plus infinity for the high ones.
int32_t FloorTwips(int64_t v) {
    return static_cast<int32_t>(std::floor(double(v) * TextLineObject::kTwipsPerPixel / TextLineObject::kFixedOne));
}
int32_t CeilTwips(int64_t v) {
    return static_cast<int32_t>(std::ceil(double(v) * TextLineObject::kTwipsPerPixel / TextLineObject::kFixedOne));
}

// A point (a, b) of a frame turned by quarter turns, in the frame it stands in (y up).
struct Turned {
    int64_t x, y;
};
Turned TurnPoint(int32_t rotation, int64_t a, int64_t b) {
    switch (rotation & 3) {
    case 1: return {-b, a};
    case 2: return {-a, -b};
    case 3: return {b, -a};
    default: return {a, b};
    }
}

// Where the walk stands: the origin of the run being walked in line coordinates (1/2048 px, y
// up), its turn, and its extents across (the line's, or a nested run's own).
struct WalkFrame {
    int64_t ox = 0, oy = 0;
    int32_t rotation = 0;
    int32_t ascent = 0, descent = 0;
};
class WalkFrames {
public:
    WalkFrames(int32_t lineRotation, int32_t ascent, int32_t descent) {
        m_frames.push_back({0, 0, lineRotation & 3, ascent, descent});
    }
    const WalkFrame& current() const { return m_frames.back(); }
    void Enter(int32_t x, int32_t y, int32_t rotation, int32_t ascent, int32_t descent) {
        const WalkFrame& f = current();
        const Turned at = TurnPoint(f.rotation, x, y);
        m_frames.push_back({f.ox + at.x, f.oy + at.y, SkelvRotation_Add(f.rotation, rotation) & 3, ascent, descent});
    }
    void Leave() {
        if (m_frames.size() > 1) m_frames.pop_back();
    }
    size_t depth() const { return m_frames.size(); }
    // A point of the current run in line coordinates.
    Turned ToLine(int64_t x, int64_t y) const {
        const WalkFrame& f = current();
        const Turned t = TurnPoint(f.rotation, x, y);
        return {f.ox + t.x, f.oy + t.y};
    }

private:
    std::vector<WalkFrame> m_frames;
};

// The walk that reads a line's atoms, counts its glyphs and measures its ink from the fonts'
// boxes (y up, 1/2048 px), through nested runs and the line's own turn.
struct MeasureWalk {
    SkelvLineVisitor visitor{};  // first: the callbacks find the walk through it
    std::vector<TextLineObject::Atom>* atoms;
    std::vector<TextLineObject::Graphic>* graphics;
    WalkFrames frames;
    bool skipCluster = false;
    int32_t glyphs = 0, deviceGlyphs = 0, embeddedGlyphs = 0;
    int64_t x0 = std::numeric_limits<int64_t>::max(), y0 = x0, x1 = std::numeric_limits<int64_t>::min(), y1 = x1;

    MeasureWalk(std::vector<TextLineObject::Atom>* atomsOut, std::vector<TextLineObject::Graphic>* graphicsOut,
                const TextLineObject::Metrics& metrics)
        : atoms(atomsOut), graphics(graphicsOut), frames(metrics.rotation, metrics.ascent, metrics.descent) {
        visitor.Graphic = [](SkelvLineVisitor* v, int32_t, const void* record, int32_t x, int32_t y, int32_t rotation) {
            auto* w = reinterpret_cast<MeasureWalk*>(v);
            const auto* render = static_cast<const SkelvRenderRecord*>(record);
            const intptr_t client = render != nullptr ? reinterpret_cast<intptr_t>(render->client) : 0;
            const Turned at = w->frames.ToLine(x, y);
            if (client > 0)
                w->graphics->push_back({int32_t(client - 1), int32_t(at.x), int32_t(at.y),
                                        SkelvRotation_Add(w->frames.current().rotation, rotation) & 3,
                                        int32_t(render->colour >> 24)});
            if (render != nullptr) w->NoteObject(render, x, y, rotation);
        };
        visitor.Glyph = [](SkelvLineVisitor* v, SkelvFont* font, int32_t, int32_t size, const void*, int32_t x,
                           int32_t y, int32_t rotation) {
            auto* w = reinterpret_cast<MeasureWalk*>(v);
            ++w->glyphs;
            if (font == nullptr) return;
            ++(SkelvFont_IsSystemFont(font) != 0 ? w->deviceGlyphs : w->embeddedGlyphs);
            const int32_t upem = SkelvFont::GetUnitsPerEm(font);
            if (upem <= 0) return;
            int32_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
            SkelvFont_GetBoundingBox(font, &bx0, &by0, &bx1, &by1);
            // A synthetic italic leans: its box reaches out by the lean below and above the baseline.
            if (SkelvFont_IsSyntheticItalic(font) != 0) {
                if (by0 < 0) bx0 += int32_t(int64_t(by0) * kSyntheticSlantFixed / TextLineObject::kFixedOne);
                if (by1 > 0) bx1 += int32_t(int64_t(by1) * kSyntheticSlantFixed / TextLineObject::kFixedOne);
            }
            auto scale = [&](int32_t units) { return int64_t(units) * size / upem; };
            const Turned pen = w->frames.ToLine(x, y);
            const int32_t turn = SkelvRotation_Add(w->frames.current().rotation, rotation);
            for (const Turned corner : {Turned{scale(bx0), scale(by0)}, Turned{scale(bx1), scale(by1)}}) {
                const Turned p = TurnPoint(turn, corner.x, corner.y);
                w->x0 = std::min(w->x0, pen.x + p.x);
                w->x1 = std::max(w->x1, pen.x + p.x);
                w->y0 = std::min(w->y0, pen.y + p.y);
                w->y1 = std::max(w->y1, pen.y + p.y);
            }
        };
        visitor.BeginEmbeddedRun = [](SkelvLineVisitor* v, int32_t, int32_t x, int32_t y, int32_t rotation,
                                      int32_t ascent, int32_t descent) {
            reinterpret_cast<MeasureWalk*>(v)->frames.Enter(x, y, rotation, ascent, descent);
        };
        visitor.EndEmbeddedRun = [](SkelvLineVisitor* v) {
            auto* w = reinterpret_cast<MeasureWalk*>(v);
            w->frames.Leave();
            // The nested run's own cluster follows: its atoms were counted inside it.
            w->skipCluster = true;
        };
        visitor.Cluster = [](SkelvLineVisitor* v, int32_t left, int32_t centre, int32_t right, int32_t sourceLeft,
                             int32_t sourceRight, int32_t wordLeft, int32_t, int32_t level) {
            auto* w = reinterpret_cast<MeasureWalk*>(v);
            if (std::exchange(w->skipCluster, false)) return;
            w->AddAtom(left, centre, right, sourceLeft, sourceRight, wordLeft, level);
        };
    }

    // An inline graphic's box in its run (1/2048 px, y up): its atom reaches as far across.
    struct ObjectBox {
        int64_t left, right, top, bottom;
        size_t depth;
    };
    std::vector<ObjectBox> objects;
    // The boxes of the line's graphics by the client their records name.
    std::vector<std::pair<intptr_t, const int32_t*>> boxes;
    void NoteObject(const SkelvRenderRecord* record, int32_t x, int32_t y, int32_t rotation) {
        const int32_t* box = nullptr;
        for (const auto& [client, graphicBox] : boxes)
            if (client == reinterpret_cast<intptr_t>(record->client)) box = graphicBox;
        if (box == nullptr) return;
        int32_t left = box[0], right = box[1], lower = box[2], upper = box[3];
        SkelvRotation_RotateBox(rotation, &left, &right, &lower, &upper);
        objects.push_back({int64_t(x) + std::min(left, right), int64_t(x) + std::max(left, right),
                           int64_t(y) + std::max(lower, upper), int64_t(y) + std::min(lower, upper), frames.depth()});
    }

    // The atom's box: [left, right] along its run by the run's extents across (widened by a
    // graphic standing in the atom), turned into the line; its centre along the direction the
    // run is read in.
    void AddAtom(int32_t left, int32_t centre, int32_t right, int32_t sourceLeft, int32_t sourceRight, int32_t wordLeft,
                 int32_t level) {
        const WalkFrame& f = frames.current();
        int64_t ascent = f.ascent, descent = f.descent;
        for (const ObjectBox& o : objects) {
            if (o.depth != frames.depth() || o.left >= std::max(left, right) || o.right <= std::min(left, right))
                continue;
            ascent = std::max(ascent, o.top);
            descent = std::min(descent, o.bottom);
        }
        const Turned a = frames.ToLine(left, descent), b = frames.ToLine(right, ascent);
        const Turned c = frames.ToLine(centre, 0);
        TextLineObject::Atom atom{};
        atom.left = int32_t(std::min(a.x, b.x));
        atom.right = int32_t(std::max(a.x, b.x));
        atom.top = int32_t(-std::max(a.y, b.y));
        atom.bottom = int32_t(-std::min(a.y, b.y));
        atom.centre = int32_t((f.rotation & 1) != 0 ? -c.y : c.x);
        atom.rawBegin = std::min(sourceLeft, sourceRight);
        atom.rawEnd = std::max(sourceLeft, sourceRight);
        if (atom.rawEnd == atom.rawBegin) ++atom.rawEnd;
        atom.level = level;
        atom.rotation = f.rotation;
        atom.wordBoundaryOnLeft = wordLeft != 0;
        atoms->push_back(atom);
    }
};

// The boxes of the inline graphics of [first, end) of a run and its nested runs, by the client
// their records name.
void CollectGraphicBoxes(const SkelvRun* run, int32_t first, int32_t end, int32_t depth,
                         std::vector<std::pair<intptr_t, const int32_t*>>* out) {
    constexpr int32_t kGraphicKind = 7, kNestedKind = 4, kMaxNesting = 32;
    if (run == nullptr || depth > kMaxNesting) return;
    for (int32_t i = std::max(first, 0); i < std::min(end, run->count); ++i) {
        const SkelvRunElement& e = run->elements[i];
        const int32_t kind = SkelvRun_GetKind(run, i);
        if (kind == kGraphicKind && e.graphicBox != nullptr)
            out->emplace_back(reinterpret_cast<intptr_t>(e.render.client), e.graphicBox);
        else if (kind == kNestedKind && e.nested != nullptr)
            CollectGraphicBoxes(e.nested, 0, e.nested->count, depth + 1, out);
    }
}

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
    bool skipSystemFonts = false;  // the node's device draws those

    DrawWalk(SkelvHostOps* hostOps, SObject* owner, DrawingCommandList* commands,
             const TextLineObject::Metrics& metrics)
        : ops(hostOps), node(owner), list(commands), frames(metrics.rotation, metrics.ascent, metrics.descent) {
        visitor.Glyph = [](SkelvLineVisitor* v, SkelvFont* font, int32_t gid, int32_t size, const void* record,
                           int32_t x, int32_t y, int32_t rotation) {
            reinterpret_cast<DrawWalk*>(v)->Glyph(font, gid, size, record, x, y, rotation);
        };
        visitor.BeginEmbeddedRun = [](SkelvLineVisitor* v, int32_t, int32_t x, int32_t y, int32_t rotation,
                                      int32_t ascent, int32_t descent) {
            reinterpret_cast<DrawWalk*>(v)->frames.Enter(x, y, rotation, ascent, descent);
        };
        visitor.EndEmbeddedRun = [](SkelvLineVisitor* v) { reinterpret_cast<DrawWalk*>(v)->frames.Leave(); };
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
    void Glyph(SkelvFont* font, int32_t gid, int32_t size, const void* record, int32_t penX, int32_t penY,
               int32_t rotation) {
        if (font == nullptr || size <= 0 || (skipSystemFonts && SkelvFont_IsSystemFont(font) != 0)) return;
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
        const Turned pen = frames.ToLine(penX, penY);
        const int32_t turn = SkelvRotation_Add(frames.current().rotation, rotation);
        // A font asked for in italic that has no italic face of its own leans by a fifth of its height.
        const bool slanted = SkelvFont_IsSyntheticItalic(font) != 0;
        if (error == 0 && outline.words != nullptr) Emit(outline.words, outline.wordCount, pen, turn, slanted);
        if (outline.words != nullptr) ops->Free(ops, outline.words);
    }
    // Outline words (16.16 px, y up), slanted when asked, turned by quarter turns at the pen
    // (1/2048 px, y up) as one path in pixels, y down, filled by the non-zero rule as glyph
    // outlines are.
    void Emit(const int32_t* words, int32_t count, Turned pen, int32_t turn, bool slanted) {
        const double ox = double(pen.x) / TextLineObject::kFixedOne;
        const double oy = -double(pen.y) / TextLineObject::kFixedOne;
        commands.clear();
        data.clear();
        for (int32_t i = 0; i < count;) {
            const int32_t command = words[i];
            const int32_t points = OutlineCommandPoints(command);
            if (points == 0 || count - i < 1 + 2 * points) break;  // an outline cut short ends here
            commands.push_back(command == kSkelvMove        ? DrawingCommandList::kPathMoveTo
                               : command == kSkelvLine      ? DrawingCommandList::kPathLineTo
                               : command == kSkelvQuadratic ? DrawingCommandList::kPathCurveTo
                                                            : DrawingCommandList::kPathCubicCurveTo);
            for (int32_t k = 0; k < points; ++k) {
                const int64_t y = words[i + 2 + 2 * k];
                const int64_t x = words[i + 1 + 2 * k] + (slanted ? std::llround(double(y) * kSyntheticSlant) : 0);
                const Turned p = TurnPoint(turn, x, y);
                data.push_back(ox + double(p.x) / kOutlineFixedOne);
                data.push_back(oy - double(p.y) / kOutlineFixedOne);
            }
            i += 1 + 2 * points;
        }
        if (commands.empty()) return;
        list->DrawPath(node, commands.data(), int32_t(commands.size()), data.data(), int32_t(data.size()),
                       DrawingCommandList::kWindingNonZero);
    }
    std::vector<int32_t> commands;
    std::vector<double> data;
    WalkFrames frames;
};

}  // namespace

TextLineObject::TextLineObject(VTable* vtable, ZvmObject* delegate) : ContainerObject(vtable, delegate) {}

TextLineObject::~TextLineObject() {
    if (node() != nullptr)
        if (TextSObject* record = TextSObject::Of(node())) record->SetLineGlyphs({});
    DestroyProgram();
}

TextLineObject* TextLineObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kTextLineClassId);
    return traits != nullptr && object->traits() != nullptr && object->traits()->subtypeof(traits)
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
    // The node draws nothing of a program that goes.
    if (node() != nullptr)
        if (TextSObject* record = TextSObject::Of(node())) record->SetLineGlyphs({});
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
    MeasureWalk measure(&m_atoms, &m_graphics, m_metrics);
    CollectGraphicBoxes(run, start, end, 0, &measure.boxes);
    SkelvLine_Walk(m_program, &measure.visitor);
    m_metrics.glyphCount = measure.glyphs;
    m_metrics.deviceGlyphCount = measure.deviceGlyphs;
    m_metrics.embeddedGlyphCount = measure.embeddedGlyphs;
    if (measure.x0 <= measure.x1 && measure.y0 <= measure.y1) {
        // One extra pixel to the right and below.
        m_metrics.inkBounds[0] = FloorTwips(measure.x0);
        m_metrics.inkBounds[1] = CeilTwips(measure.x1 + kFixedOne);
        m_metrics.inkBounds[2] = FloorTwips(-measure.y1);
        m_metrics.inkBounds[3] = CeilTwips(kFixedOne - measure.y0);
    }
    if (TextSObject* record = node() != nullptr ? TextSObject::Of(node()) : nullptr) {
        TextSObject::LineGlyphs glyphs;
        glyphs.program = m_program;
        glyphs.hostOps = GetTextSupport().hostOps();
        glyphs.supportGeneration = m_generation;
        glyphs.deviceCount = m_metrics.deviceGlyphCount;
        glyphs.embeddedCount = m_metrics.embeddedGlyphCount;
        glyphs.rotation = m_metrics.rotation;
        glyphs.deviceGlyphsAsOutlines = m_deviceGlyphsAsOutlines;
        if (m_metrics.inkBounds[0] != kNoInk)
            glyphs.bounds =
                SRECT{m_metrics.inkBounds[0], m_metrics.inkBounds[1], m_metrics.inkBounds[2], m_metrics.inkBounds[3]};
        record->SetLineGlyphs(glyphs);
    }
    Draw();
    return true;
}

void TextLineObject::SetDeviceGlyphsAsOutlines(bool on) {
    if (on == m_deviceGlyphsAsOutlines) return;
    m_deviceGlyphsAsOutlines = on;
    TextSObject* record = node() != nullptr ? TextSObject::Of(node()) : nullptr;
    if (record == nullptr) return;
    TextSObject::LineGlyphs glyphs = record->lineGlyphs();
    glyphs.deviceGlyphsAsOutlines = on;
    record->SetLineGlyphs(glyphs);
    // What the device drew, and the glyph edges built without (or with) its glyphs, go.
    record->ReleaseOffscreen();
    record->FreeTextEdges();
    // The drawing holds the system fonts' outlines exactly when the device does not draw them;
    // a program of a text support that is gone is not walked again.
    if (TextSupportGeneration() == m_generation) Draw();
    node()->Modify(SObject::kChangedDrawing);
}

void TextLineObject::Draw() {
    if (node() == nullptr || m_program == nullptr) return;
    DrawingCommandList* list = DrawingCommandList::Ensure(node());
    if (list == nullptr) return;
    list->Clear(node());
    DrawWalk draw(GetTextSupport().hostOps(), node(), list, m_metrics);
    const TextSObject* record = TextSObject::Of(node());
    draw.skipSystemFonts = record != nullptr && record->DeviceDrawsSystemGlyphs();
    SkelvLine_Walk(m_program, &draw.visitor);
}

::Atom TextLineObject::EngineMember(ZvmObject* owner, const char* name) {
    Multiname multiname = EngineName(core(), name);
    return toplevel()->getProperty(owner->toAtom(), &multiname, owner->vtable());
}

bool TextLineObject::HasListeners(String* type, bool accessCheck) {
    ZvmCore* vm = core();
    ZvmObject* regions = ObjectOf(EngineMember(this, "_mirrorRegions"));
    if (regions != nullptr) {
        if (type == vm->internConstantString("mouseMove") || type == vm->internConstantString("rollOut")) return true;
        Multiname length(vm->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                         vm->internConstantString("length"));
        const int32_t n = vm->integer(toplevel()->getProperty(regions->toAtom(), &length, regions->vtable()));
        for (int32_t i = 0; i < n; ++i) {
            ZvmObject* region = ObjectOf(regions->getUintProperty(uint32_t(i)));
            auto* mirror = region != nullptr ? ObjectOf(EngineMember(region, "_mirror")) : nullptr;
            if (IsInstance(mirror, zvmglue::kEventDispatcherClassId) &&
                static_cast<EventDispatcherObject*>(mirror)->HasListeners(type, false))
                return true;
        }
    }
    return ContainerObject::HasListeners(type, accessCheck);
}

void TextLineObject::InvokeListeners(EventObject* event, PlayerZvmCore* host, bool atStage) {
    ContainerObject::InvokeListeners(event, host, atStage);
    // Only a mouse event at the line, not stopped by its own listeners, is mirrored.
    if (event->stopped() || event->stoppedImmediately() || event->currentTarget() != this) return;
    if (!IsInstance(event, zvmglue::kMouseEventClassId)) return;
    Multiname mirror = EngineName(core(), "_mirrorMouseEvent");
    ::Atom argv[2] = {toAtom(), event->toAtom()};
    PlayerZvmCore::Guarded(
        host, [&] { toplevel()->callProperty(toAtom(), &mirror, 1, argv, vtable()); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel(), this); });
}

TextLineClass::TextLineClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* TextLineClass::create(VTable* cvtable) { return createNative<TextLineClass>(cvtable); }
ZvmObject* TextLineClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<TextLineObject>(cls); }

TextLineObject* TextLineClass::Make(ZvmCore* core) {
    // Every line a movie's script makes stands for the movie's one text-line character; a movie
    // character of another kind in its place makes no line.
    CorePlayer* player = PlayerCoreOf(core)->player();
    PlayerToplevel* top = PlayerCoreOf(core)->toplevel();
    ScriptPlayer* movie = top != nullptr ? top->GetScriptPlayer() : nullptr;
    if (movie == nullptr && player != nullptr) movie = player->RootMovie();
    SCharacter* character = movie != nullptr ? movie->FindCharacter(kCharacterId) : nullptr;
    if (movie != nullptr && character == nullptr && (character = movie->CreateCharacter(kCharacterId)) != nullptr)
        character->type = SCharacter::kTextLine;
    if (character != nullptr && character->type != SCharacter::kTextLine) {
        PlayerTrace("Assert failed: zvmglue/TextLineGlue.cpp(%d)\n", __LINE__);
        return nullptr;
    }
    ClassClosure* cls = PlayerCoreOf(core)->GetPlayerClass(zvmglue::kTextLineClassId);
    ::Atom none[1] = {kNullAtom};
    // A line is named as every object script makes ("instanceN") by the display object's constructor.
    auto* line =
        static_cast<TextLineObject*>(atomPtr(cls->constructWithFactory(&TextLineClass::createInstanceProc, 0, none)));
    if (line == nullptr || line->node() == nullptr) return line;
    TextSObject::Attach(line->node(), line);
    if (character != nullptr) {
        line->node()->m_character = character;
        line->node()->m_type = SCharacter::kTextLine;
    }
    return line;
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
// 5 bidi level, 6 word boundary on the left, 7 top, 8 bottom (px), 9 quarter turns.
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
    case 7: return double(a.top) / TextLineObject::kFixedOne;
    case 8: return double(a.bottom) / TextLineObject::kFixedOne;
    case 9: return a.rotation;
    default: return 0;
    }
}

int32_t TextLine__graphicCount(ZvmCore*, ScriptObject* self) { return int32_t(Line(self)->graphics().size()); }

// One value of a placed graphic: 0 its number, 1 x, 2 y (px, y up), 3 quarter turns, 4 alpha
// (0-1).
double TextLine__graphicAt(ZvmCore*, ScriptObject* self, int32_t index, int32_t field) {
    const auto& graphics = Line(self)->graphics();
    if (index < 0 || index >= int32_t(graphics.size())) return 0;
    const TextLineObject::Graphic& g = graphics[size_t(index)];
    if (field == 3) return g.rotation;
    if (field == 4) return g.alpha / 255.0;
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
    const auto& atoms = Line(self)->atoms();
    const double px = x * TextLineObject::kFixedOne, py = y * TextLineObject::kFixedOne;
    for (size_t i = 0; i < atoms.size(); ++i) {
        const TextLineObject::Atom& a = atoms[i];
        if (px >= a.left && px < a.right && py >= a.top && py < a.bottom) return int32_t(i);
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

bool TextLine__deliver(ZvmCore* core, ScriptObject* self, ScriptObject* mirrorObject, ScriptObject* eventObject,
                       bool atLine) {
    auto* mirror = reinterpret_cast<ZvmObject*>(mirrorObject);
    auto* event = reinterpret_cast<ZvmObject*>(eventObject);
    if (!IsInstance(mirror, kEventDispatcherClassId) || !IsInstance(event, kEventClassId)) return false;
    auto* e = static_cast<EventObject*>(event);
    if (atLine) {
        e->SetTarget(Line(self));
        e->SetCurrentTarget(Line(self));
        e->SetPhase(EventObject::kAtTarget);
    }
    auto* dispatcher = static_cast<EventDispatcherObject*>(mirror);
    if (e->type() == nullptr || !dispatcher->HasListeners(e->type(), false)) return false;
    dispatcher->InvokeListeners(e, PlayerCoreOf(core), false);
    return e->stoppedImmediately();
}

int32_t TextLine__inputState(ZvmCore* core, ScriptObject*) {
    const EventDispatcherObject::InputState input =
        EventDispatcherObject::PlayerInputState(PlayerCoreOf(core)->player());
    return (input.ctrl ? 1 : 0) | (input.alt ? 2 : 0) | (input.shift ? 4 : 0) | (input.buttonDown ? 8 : 0);
}

void TextLine__refuse(ZvmCore* core, ScriptObject*) {
    Top(core)->throwErrorOfClass(Toplevel::kIllegalOperationErrorClassIndex, kIllegalOperation);
}

}  // namespace zvmglue
