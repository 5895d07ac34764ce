// StaticText's text and TextSnapshot's members over the display list's static-text nodes and
// text snapshots, and the containers' textSnapshot getter.
#include "zvmglue/text/StaticTextGlue.h"

#include <string>
#include <vector>

#include "core/sdisplay/StaticTextNode.h"
#include "core/sdisplay/TextSnapshot.h"
#include "core/sobject/SObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/display/ContainerGlue.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kFirstVersionWithLineSeparator = 10;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;
constexpr double kTwipsPerPixel = 20.0;

TextSnapshot* SnapshotOf(ScriptObject* self) { return reinterpret_cast<TextSnapshotObject*>(self)->snapshot(); }

String* NewString(ZvmCore* core, const std::u16string& text) {
    return core->newStringUTF16(text.data(), static_cast<int32_t>(text.size()));
}

std::u16string Units(const String* text) {
    std::u16string out;
    if (text == nullptr) return out;
    out.reserve(static_cast<size_t>(text->length()));
    for (int32_t i = 0; i < text->length(); ++i) out.push_back(text->charAt(i));
    return out;
}

void SetMember(ZvmCore* core, ZvmObject* object, const char* name, Atom value) {
    object->setAtomProperty(core->internConstantString(name)->toAtom(), value);
}

}  // namespace

StaticTextClass::StaticTextClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* StaticTextClass::create(VTable* cvtable) { return createNative<StaticTextClass>(cvtable); }
ZvmObject* StaticTextClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<StaticTextObject>(cls); }

TextSnapshotObject::~TextSnapshotObject() {
    // The collector may finalise this object while the engine itself is being torn down, when
    // neither the player nor the container can be asked whether they still stand: the record goes
    // without touching the texts, and the container's next snapshot clears their highlight.
    TextSnapshot* snapshot = m_snapshot;
    m_snapshot = nullptr;
    m_container = nullptr;
    if (snapshot == nullptr) return;
    snapshot->Destroy(true);
    delete snapshot;
}

void TextSnapshotObject::SetSnapshot(ZvmObject* container, std::unique_ptr<TextSnapshot> snapshot) {
    delete m_snapshot;
    m_snapshot = snapshot.release();
    m_container = container;
}

TextSnapshotClass::TextSnapshotClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* TextSnapshotClass::create(VTable* cvtable) { return createNative<TextSnapshotClass>(cvtable); }
ZvmObject* TextSnapshotClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<TextSnapshotObject>(cls);
}

namespace zvmglue {

String* StaticText_getText(ZvmCore* core, ScriptObject* self) {
    SObject* node = reinterpret_cast<DisplayObject*>(self)->node();
    if (node == nullptr) return nullptr;
    const bool separated = node->GetDwzVersion() >= kFirstVersionWithLineSeparator;
    std::u16string text;
    if (!StaticTextNode::GetText(node, 0, StaticTextNode::CharCount(node) - 1, separated ? u"\n" : u"", &text))
        return nullptr;
    return NewString(core, text);
}

int32_t TextSnapshot_getCharCount(ZvmCore*, ScriptObject* self) {
    TextSnapshot* s = SnapshotOf(self);
    return s != nullptr ? s->GetCharCount() : 0;
}

int32_t TextSnapshot_findText(ZvmCore* core, ScriptObject* self, int32_t beginIndex, String* textToFind,
                              bool caseSensitive) {
    PlayerCoreOf(core)->toplevel()->CheckNullArgument(textToFind != nullptr ? textToFind->toAtom() : kNullAtom,
                                                      "textToFind");
    TextSnapshot* s = SnapshotOf(self);
    return s != nullptr ? s->FindText(beginIndex, Units(textToFind), caseSensitive) : TextSnapshot::kNotFound;
}

bool TextSnapshot_getSelected(ZvmCore*, ScriptObject* self, int32_t beginIndex, int32_t endIndex) {
    TextSnapshot* s = SnapshotOf(self);
    return s != nullptr && s->GetSelected(beginIndex, endIndex - 1);
}

String* TextSnapshot_getSelectedText(ZvmCore* core, ScriptObject* self, bool includeLineEndings) {
    TextSnapshot* s = SnapshotOf(self);
    return NewString(core, s != nullptr ? s->GetSelectedText(includeLineEndings) : std::u16string());
}

String* TextSnapshot_getText(ZvmCore* core, ScriptObject* self, int32_t beginIndex, int32_t endIndex,
                             bool includeLineEndings) {
    TextSnapshot* s = SnapshotOf(self);
    return NewString(core, s != nullptr ? s->GetText(beginIndex, endIndex - 1, includeLineEndings) : std::u16string());
}

double TextSnapshot_hitTestTextNearPos(ZvmCore*, ScriptObject* self, double x, double y, double maxDistance) {
    TextSnapshot* s = SnapshotOf(self);
    return s != nullptr ? s->HitTestTextNearPos(x, y, maxDistance) : TextSnapshot::kNotFound;
}

void TextSnapshot_setSelectColor(ZvmCore*, ScriptObject* self, uint32_t hexColor) {
    if (TextSnapshot* s = SnapshotOf(self)) s->SetSelectColor(kOpaque | (hexColor & kRgbMask));
}

void TextSnapshot_setSelected(ZvmCore*, ScriptObject* self, int32_t beginIndex, int32_t endIndex, bool select) {
    if (TextSnapshot* s = SnapshotOf(self)) s->SetSelected(beginIndex, endIndex - 1, select);
}

// One object a glyph, with the members legacy scripts read from their run records.
ScriptObject* TextSnapshot_getTextRunInfo(ZvmCore* core, ScriptObject* self, int32_t beginIndex, int32_t endIndex) {
    TextSnapshot* s = SnapshotOf(self);
    static thread_local std::vector<TextSnapshot::GlyphRun> runs;
    runs.clear();
    if (s == nullptr || !s->GetTextRunInfo(beginIndex, endIndex, &runs)) return nullptr;
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    ClassClosure* arrays = top->getBuiltinClass(Toplevel::kArrayClassIndex);
    ClassClosure* objects = top->getBuiltinClass(Toplevel::kObjectClassIndex);
    auto* array = reinterpret_cast<ZvmObject*>(ArrayClass::newArrayFromAtoms(arrays, nullptr, 0));
    for (uint32_t i = 0; i < runs.size(); ++i) {
        Atom argv[1] = {objects->toAtom()};
        auto* record = static_cast<ZvmObject*>(atomPtr(objects->construct(0, argv)));
        const TextSnapshot::GlyphRun& run = runs[i];
        SetMember(core, record, "indexInRun", core->doubleToAtom(run.index));
        SetMember(core, record, "selected", run.selected ? kTrueAtom : kFalseAtom);
        SetMember(core, record, "font", core->newStringUTF8(run.font.c_str())->toAtom());
        SetMember(core, record, "color", core->doubleToAtom(run.argb));
        SetMember(core, record, "height", core->doubleToAtom(run.height));
        SetMember(core, record, "matrix_a", core->doubleToAtom(run.matrix.GetA()));
        SetMember(core, record, "matrix_b", core->doubleToAtom(run.matrix.GetB()));
        SetMember(core, record, "matrix_c", core->doubleToAtom(run.matrix.GetC()));
        SetMember(core, record, "matrix_d", core->doubleToAtom(run.matrix.GetD()));
        SetMember(core, record, "matrix_tx", core->doubleToAtom(run.matrix.tx / kTwipsPerPixel));
        SetMember(core, record, "matrix_ty", core->doubleToAtom(run.matrix.ty / kTwipsPerPixel));
        static const char* const kCorners[8] = {"corner0x", "corner0y", "corner1x", "corner1y",
                                                "corner2x", "corner2y", "corner3x", "corner3y"};
        for (int k = 0; k < 8; ++k) SetMember(core, record, kCorners[k], core->doubleToAtom(run.corners[k]));
        array->setUintProperty(i, record->toAtom());
    }
    runs.clear();
    return reinterpret_cast<ScriptObject*>(array);
}

// The static text below the container as a new TextSnapshot; null when the node holds none.
ScriptObject* DisplayObjectContainer_getTextSnapshot(ZvmCore* core, ScriptObject* self) {
    auto* container = reinterpret_cast<DisplayObject*>(self);
    SObject* node = container->node();
    if (node == nullptr || !TextSnapshot::ClipQualifies(node)) return nullptr;
    PlayerZvmCore* host = PlayerCoreOf(core);
    ClassClosure* cls = host->GetPlayerClass(zvmglue::kTextSnapshotClassId);
    if (cls == nullptr) return nullptr;
    Atom argv[1] = {kNullAtom};  // the receiver's slot
    auto* made = static_cast<TextSnapshotObject*>(
        atomPtr(cls->constructWithFactory(&TextSnapshotClass::createInstanceProc, 0, argv)));
    std::unique_ptr<TextSnapshot> snapshot = TextSnapshot::CreateForHeldClip(node, true);
    if (snapshot == nullptr) return nullptr;
    made->SetSnapshot(container, std::move(snapshot));
    return reinterpret_cast<ScriptObject*>(made);
}

}  // namespace zvmglue
