// TextField's class object, its node and field, and the natives over the field model.
#include "zvmglue/text/TextFieldGlue.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/edittext/RichEdit.h"
#include "core/edittext/TextFormatRecord.h"
#include "core/saffron/SaffronMovieSettings.h"
#include "core/sdisplay/EditTextGlyphFit.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/EditTextPointer.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/TextGlyphSettings.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Exception.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ErrorClass.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/text/StyleSheetGlue.h"
#include "zvmglue/text/TextFieldImages.h"
#include "zvmglue/text/TextFormatGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kFixedOne = 0x10000;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRgb = 0xFFFFFF;
constexpr int32_t kRangeError = 2006;
constexpr int32_t kStyleSheetLockError = 2009;
constexpr int32_t kBadRunRangeError = 2005;
constexpr double kMaxThickness = 200;
constexpr double kMaxSharpness = 400;

TextFieldObject* Field(ScriptObject* self) { return reinterpret_cast<TextFieldObject*>(self); }
PlayerToplevel* Top(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }

void CheckNull(ZvmCore* core, String* value, const char* name) {
    Top(core)->CheckNullArgument(value != nullptr ? value->toAtom() : kNullAtom, name);
}

// Switches of the running code's compatibility record: newer content selects an unfocused
// field's text in place and replaces its saved selection.
constexpr int32_t kHiddenSelectionBit = 5;
constexpr int32_t kReplacesSavedSelectionBit = 29;
// Newer content keeps text sizes beyond 127 points.
constexpr int32_t kNewerTextSizeBit = 8;

bool HasPlayerBit(ZvmCore* core, int32_t bit) {
    return static_cast<const PlayerCompatFlags&>(core->currentBugCompatibility()).hasPlayerBit(bit);
}

TextFormatRecord::SizeLimit SizeLimitOf(ZvmCore* core) {
    return HasPlayerBit(core, kNewerTextSizeBit) ? TextFormatRecord::SizeLimit::kUnlimited
                                                 : TextFormatRecord::SizeLimit::kLimited;
}

[[noreturn]] void Raise(ZvmCore* core, int32_t classIndex, int32_t id) { Top(core)->throwErrorOfClass(classIndex, id); }

// A null format argument: TypeError 2007 naming "format".
[[noreturn]] void RaiseNullFormat(ZvmCore* core) {
    Top(core)->CheckNullArgument(kNullAtom, "format");
    Raise(core, Toplevel::kTypeErrorClassIndex, PlayerToplevel::kNullArgumentError);
}

// Fields under a style sheet take their text and formats from it alone.
void CheckStyleSheetLock(ZvmCore* core, TextFieldObject* field) {
    if (field->styleSheet() != nullptr) Raise(core, Toplevel::kIllegalOperationErrorClassIndex, kStyleSheetLockError);
}

// Text built here for one call: kept outside any frame a script error unwinds, so that making
// the script string from it may raise.
std::string& Utf8Scratch() {
    static thread_local std::string text;
    return text;
}
std::u16string& Utf16Scratch() {
    static thread_local std::u16string text;
    return text;
}

String* NewUtf8(ZvmCore* core, const std::string& text) {
    return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}
String* NewUtf16(ZvmCore* core, const std::u16string& text) {
    return core->newStringUTF16(text.data(), static_cast<int32_t>(text.size()));
}

// The UTF-8 text of a script string into the scratch text.
const std::string& ReadUtf8(String* s) {
    StringUtf8Buffer utf8(s);
    Utf8Scratch().assign(utf8.c_str(), static_cast<size_t>(utf8.length()));
    return Utf8Scratch();
}

const std::u16string& ReadUtf16(String* s) {
    std::u16string& out = Utf16Scratch();
    out.resize(static_cast<size_t>(s->length()));
    for (int32_t i = 0; i < s->length(); ++i) out[static_cast<size_t>(i)] = s->charAt(i);
    return out;
}

// Brings the field's text area and auto size up to date before it is measured.
void Prepare(RichEdit* edit) {
    edit->CheckTransform(edit->textMatrix());
    edit->UpdateAutoSize();
    edit->CheckTransform(edit->textMatrix());
}

// A length in twips as script reads it: whole pixels, truncated.
int32_t ToPixels(RichEdit* edit, int32_t twips) {
    Prepare(edit);
    const int64_t length = twips < 0 ? -int64_t{twips} : int64_t{twips};
    return static_cast<int32_t>(length / kTwipsPerPixel);
}

ScriptObject* NewArray(ZvmCore* core, const Atom* values, uint32_t count) {
    ClassClosure* arrays = Top(core)->getBuiltinClass(Toplevel::kArrayClassIndex);
    return reinterpret_cast<ScriptObject*>(ArrayClass::newArrayFromAtoms(arrays, values, count));
}

const EnumEntry kAutoSizeNames[] = {
    {"none", 0}, {"left", 1}, {"center", 2}, {"right", 3}, {nullptr, 0},
};

}  // namespace

// ---- The object.

TextFieldObject::TextFieldObject(VTable* vtable, ZvmObject* delegate) : DisplayObject(vtable, delegate) {
    m_ownCharacter = nullptr;
    m_scrollPending = false;
}

TextFieldObject::~TextFieldObject() {
    m_styleSheet = nullptr;
    m_imageContent = nullptr;
    SCharacter* own = m_ownCharacter;
    m_ownCharacter = nullptr;
    if (m_node != nullptr) {
        if (RichEdit* field = EditTextObject::Get(m_node)) {
            field->SetStyleSheet(nullptr);
            field->SetScrollQueue(nullptr);
        }
        if (own != nullptr && m_node->m_character == own) {
            m_node->FreeCache();
            m_node->m_character = nullptr;
        }
    }
    delete own;
}

TextFieldObject* TextFieldObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kTextFieldClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<TextFieldObject*>(object);
}

void TextFieldObject::Construct() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    CorePlayer* player = host->player();
    auto invalid = [host] {
        ClassClosure* cls = host->GetPlayerClass(zvmglue::kInvalidZIVErrorClassId);
        ErrorObject* error = ErrorClass::newErrorOf(cls, host->getErrorMessage(PlayerZvmCore::kInvalidZIVErrorId),
                                                    PlayerZvmCore::kInvalidZIVErrorId);
        host->throwException(new (host->gc()) Exception(error->toAtom()));
    };
    if (player != nullptr && player->abortStatus()) invalid();
    if (m_node == nullptr) return;
    // A field the timeline placed has its model already: its scroll changes are this object's.
    if (RichEdit* placed = EditTextObject::Get(m_node)) {
        placed->SetScrollQueue([this] { m_scrollPending = true; });
        placed->SetImageHost(std::make_unique<TextFieldImages>(m_node));
        return;
    }
    // A field the timeline placed keeps its character, also when no field model could be made.
    if (m_node->m_character != nullptr && m_node->m_character->type == SCharacter::kEditText) return;
    // A field's class bound to a character of another kind: that character's data is no field's
    // (it is left as it is, for the other objects that show it).
    const int32_t bound = traits() != nullptr ? host->FindSymbolDefinitionType(traits()) : -1;
    if (m_node->m_character != nullptr || (bound >= 0 && bound != SCharacter::kEditText))
        host->ThrowInvalidSymbolKind();
    // Every field a movie's script makes shares the movie's reserved character; without a movie
    // the field has a character of its own.
    SCharacter* character = nullptr;
    if (ScriptPlayer* movie = player != nullptr ? player->RootMovie() : nullptr) {
        character = movie->FindCharacter(kScriptFieldCharacterId);
        if (character == nullptr) {
            character = movie->CreateCharacter(kScriptFieldCharacterId);
            if (character != nullptr) character->type = SCharacter::kEditText;
        }
    } else {
        m_ownCharacter = new SCharacter();
        m_ownCharacter->id = kScriptFieldCharacterId;
        m_ownCharacter->type = SCharacter::kEditText;
        character = m_ownCharacter;
    }
    if (character != nullptr) {
        character->bounds = SRECT{0, kDefaultSize, 0, kDefaultSize};
        character->strokeBounds = character->bounds;
        m_node->m_character = character;
        if (character->type != SCharacter::kEditText) {
            character->type = SCharacter::kEditText;
            if (player != nullptr) player->SetPlayerAbortStatus(true);
            invalid();
        }
    }
    EditTextHost* fields = EditTextObject::Host();
    if (fields == nullptr) return;
    const int version = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    SObjectAuxiliaryData::MakePrivate(m_node)->richEdit =
        std::make_unique<RichEdit>(fields->GetDeviceFactory(), nullptr, version);
    RichEdit* field = EditTextObject::Get(m_node);
    // With embedFonts the field draws the fonts its movie defines.
    if (character != nullptr && character->player != nullptr) EditTextObject::UseMovieFonts(field, character->player);
    field->SetFlags(field->flags() | RichEdit::kReadOnly | RichEdit::kHtml);
    field->SetFieldBounds(RichEdit::Rect{0, kDefaultSize, 0, kDefaultSize});
    GeomMatrix identity;
    GeomMatrix::SetScaleFixed(kFixedOne, kFixedOne, &identity);
    field->CheckTransform(identity);
    // The model only notes a scroll change; the natives that change the field deliver the event
    // once the model's work is done.
    field->SetScrollQueue([this] { m_scrollPending = true; });
    field->SetImageHost(std::make_unique<TextFieldImages>(m_node));
    field->SetGlyphRendererHost(EditTextGlyphFit::Make(m_node));
    field->Relayout(0, 0);
    m_scrollPending = false;
    field->ScrollNotificationRan();
    m_node->Modify(SObject::kChangedDrawing);
}

void TextFieldObject::KeepImageContent(DisplayObject* content) {
    if (m_imageContent == nullptr) m_imageContent = reinterpret_cast<ZvmObject*>(NewArray(core(), nullptr, 0));
    static_cast<ArrayObject*>(m_imageContent.get())->push(content->toAtom());
}

void TextFieldObject::DropImageContent(DisplayObject* content) {
    auto* kept = static_cast<ArrayObject*>(m_imageContent.get());
    if (kept == nullptr) return;
    for (uint32_t i = 0; i < kept->getLength(); ++i)
        if (kept->get(i) == content->toAtom()) kept->set(i, kNullAtom);
}

RichEdit* TextFieldObject::edit() const { return m_node != nullptr ? EditTextObject::Get(m_node) : nullptr; }

DisplayList* TextFieldObject::FocusDisplayList() const {
    if (m_node == nullptr) return nullptr;
    // A node script made knows no display list of its own: the player's is the one it shows on.
    if (DisplayList* own = m_node->GetDisplayList()) return own;
    CorePlayer* player = PlayerCoreOf(core())->player();
    return player != nullptr ? player->GetDisplayList() : nullptr;
}

bool TextFieldObject::IsFocusedTextField() const {
    DisplayList* display = FocusDisplayList();
    return display != nullptr && display->textFocusObject == m_node;
}

void TextFieldObject::Modified() {
    if (m_node == nullptr) return;
    // An auto-sized field's bounds follow its text at once: script reads them back.
    if (RichEdit* field = edit(); field != nullptr && field->autoSize() != 0) Prepare(field);
    m_node->Modify(SObject::kChangedDrawing);
}

void TextFieldObject::SetStyleSheet(ZvmObject* sheet) { m_styleSheet = sheet; }

void TextFieldObject::ReleasingNode() {
    if (RichEdit* field = edit()) field->SetScrollQueue(nullptr);
    m_scrollPending = false;
}

void TextFieldObject::DeliverScroll() {
    if (!m_scrollPending) return;
    m_scrollPending = false;
    if (RichEdit* field = edit()) field->ScrollNotificationRan();
    DispatchSimpleEvent(core()->internConstantString("scroll"), false, false);
}

namespace {

// A simple event on the field; a script error escaping it is reported, not raised into the
// field model's frames.
bool DispatchGuarded(TextFieldObject* field, const char* name, bool bubbles, bool cancelable) {
    PlayerZvmCore* host = PlayerCoreOf(field->core());
    String* type = field->core()->internConstantString(name);
    bool notPrevented = true;
    PlayerZvmCore::Guarded(
        field->core(), [&] { notPrevented = field->DispatchSimpleEvent(type, bubbles, cancelable); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    return notPrevented;
}

// A bubbling TextEvent on the field with the text makeText gives (made inside the guard); false
// when a listener prevented it.
template <typename MakeText>
bool DispatchTextEventGuarded(TextFieldObject* field, const char* name, bool cancelable, const MakeText& makeText) {
    PlayerZvmCore* host = PlayerCoreOf(field->core());
    bool notPrevented = true;
    PlayerZvmCore::Guarded(
        field->core(),
        [&] {
            Atom args[4] = {field->core()->internConstantString(name)->toAtom(), kTrueAtom,
                            cancelable ? kTrueAtom : kFalseAtom, makeText()->toAtom()};
            ClassClosure* cls = host->GetPlayerClass(zvmglue::kTextEventClassId);
            Atom argv[5] = {cls->toAtom(), args[0], args[1], args[2], args[3]};
            Atom event = cls->construct(4, argv);
            if (atomKind(event) == kObjectType && !atomIsNull(event))
                notPrevented =
                    field->DispatchEventFunction(static_cast<EventObject*>(static_cast<ZvmObject*>(atomPtr(event))));
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    return notPrevented;
}

// "textInput" with the committed text; false when a listener prevented it.
bool DispatchTextInput(TextFieldObject* field, const std::u16string& text) {
    return DispatchTextEventGuarded(field, "textInput", true, [&] { return NewUtf16(field->core(), text); });
}

// "link" for an "event:" link the pointer followed, with the rest of its url.
void DispatchLink(const void* scriptObject, const std::string& text) {
    auto* object = static_cast<ZvmObject*>(static_cast<DisplayObject*>(const_cast<void*>(scriptObject)));
    TextFieldObject* field = TextFieldObject::FromObject(object);
    if (field != nullptr) DispatchTextEventGuarded(field, "link", false, [&] { return NewUtf8(field->core(), text); });
}

// The field's "scroll" after an edit from outside script.
void DeliverScrollGuarded(TextFieldObject* field) {
    PlayerZvmCore* host = PlayerCoreOf(field->core());
    PlayerZvmCore::Guarded(
        field->core(), [&] { field->DeliverScroll(); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

SecurityContext* LinkContext(const void* scriptObject) {
    return static_cast<DisplayObject*>(const_cast<void*>(scriptObject))->GetSecurityContext();
}

void DeliverScrollOf(const void* scriptObject) {
    auto* object = static_cast<ZvmObject*>(static_cast<DisplayObject*>(const_cast<void*>(scriptObject)));
    if (TextFieldObject* field = TextFieldObject::FromObject(object)) DeliverScrollGuarded(field);
}

// Typing changed the field's text: its "change", then the scroll it may have left pending.
void DispatchChangeOf(const void* scriptObject) {
    auto* object = static_cast<ZvmObject*>(static_cast<DisplayObject*>(const_cast<void*>(scriptObject)));
    if (TextFieldObject* field = TextFieldObject::FromObject(object)) {
        DispatchGuarded(field, "change", true, false);
        DeliverScrollGuarded(field);
    }
}

bool DispatchTextInputOf(const void* scriptObject, const std::u16string& text) {
    auto* object = static_cast<ZvmObject*>(static_cast<DisplayObject*>(const_cast<void*>(scriptObject)));
    TextFieldObject* field = TextFieldObject::FromObject(object);
    return field != nullptr && !DispatchTextInput(field, text);
}

const EditTextPointer::ScriptFields kScriptFields{&DispatchLink, &LinkContext, &DeliverScrollOf, &DispatchChangeOf,
                                                  &DispatchTextInputOf};

}  // namespace

// A field's links and scrolls reach the script objects of the fields script made.
void InstallScriptFields() { EditTextPointer::s_scriptFields = &kScriptFields; }

bool TextFieldObject::InsertText(const std::u16string& text) {
    RichEdit* field = edit();
    if (field == nullptr || !field->IsEditable()) return false;
    field->InsertText(text, true);
    DispatchGuarded(this, "change", true, false);
    Modified();
    DeliverScrollGuarded(this);
    return true;
}

void TextFieldObject::SetComposition(const std::u16string& text, int32_t start, int32_t end) {
    RichEdit* field = edit();
    if (field == nullptr) return;
    field->SetComposition(text, start, end);
    Modified();
}

void TextFieldObject::EndComposition(const std::u16string& text) {
    RichEdit* field = edit();
    if (field == nullptr || !field->IsEditable() || !field->HasComposition()) return;
    bool committed = true;
    field->CommitInput(text, [&](const std::u16string& input) {
        committed = DispatchTextInput(this, input);
        return !committed;
    });
    if (committed) DispatchGuarded(this, "change", true, false);
    Modified();
    DeliverScrollGuarded(this);
}

bool TextFieldObject::GetInputCharBounds(int64_t index, RichEdit::Rect* out) {
    RichEdit* field = edit();
    if (field == nullptr) return false;
    Prepare(field);
    RichEdit::Rect r;
    if (!field->GetCharBoundaries(index, &r, index == field->textLength())) return false;
    const int32_t scroll = field->hscroll();
    *out = RichEdit::Rect{r.xmin / kTwipsPerPixel - scroll, r.xmax / kTwipsPerPixel - scroll, r.ymin / kTwipsPerPixel,
                          r.ymax / kTwipsPerPixel};
    return true;
}

bool TextFieldObject::GetCompositionRange(int64_t* begin, int64_t* end) {
    RichEdit* field = edit();
    *begin = field != nullptr ? field->compositionStart() : -1;
    *end = field != nullptr ? field->compositionEnd() : -1;
    return *begin < *end;
}

void TextFieldObject::GetSelectionRange(int64_t* begin, int64_t* end, bool* copyAllowed) {
    RichEdit* field = edit();
    *begin = field != nullptr ? std::min(field->selectionBegin(), field->selectionEnd()) : 0;
    *end = field != nullptr ? std::max(field->selectionBegin(), field->selectionEnd()) : 0;
    *copyAllowed = field != nullptr && (field->flags() & RichEdit::kReadOnly) == 0 && !field->HasStyleSheet();
}

void TextFieldObject::SetSelectionRange(int64_t begin, int64_t end) {
    zvmglue::TextField_setSelection(core(), reinterpret_cast<ScriptObject*>(this),
                                    static_cast<int32_t>(std::clamp<int64_t>(begin, INT32_MIN, INT32_MAX)),
                                    static_cast<int32_t>(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX)));
}

bool TextFieldObject::GetTextRange(int64_t begin, int64_t end, std::u16string* out) {
    RichEdit* field = edit();
    if (field == nullptr || end < begin) return false;
    *out = field->GetTextUTF16(begin, end + 1);
    return true;
}

bool TextFieldObject::GetDefaultTabEnabled() const {
    RichEdit* field = edit();
    const bool editable = field != nullptr && field->IsEditable();
    CorePlayer* player = host() != nullptr ? host()->player() : nullptr;
    return player != nullptr && node() != nullptr ? player->GetObjectBoolProperty(node(), "tabEnabled", editable)
                                                  : editable;
}

TextFieldClass::TextFieldClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* TextFieldClass::create(VTable* cvtable) { return createNative<TextFieldClass>(cvtable); }
ZvmObject* TextFieldClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<TextFieldObject>(cls); }

// ---- The natives. A field without a model (no text-field host) reads as empty and ignores writes.

namespace zvmglue {

void TextField_ctor(ZvmCore*, ScriptObject* self) { Field(self)->Construct(); }

bool TextField__getFlag(ZvmCore*, ScriptObject* self, uint32_t bit) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr && (e->flags() & bit) != 0;
}

void TextField__setFlag(ZvmCore* core, ScriptObject* self, uint32_t bit, bool value) {
    TextFieldObject* object = Field(self);
    RichEdit* e = object->edit();
    if (e == nullptr) return;
    const bool stored = (e->flags() & bit) != 0;
    if (stored != value) {
        // SetFlags lays the field out again when word wrap or embedded fonts change.
        e->SetFlags(value ? e->flags() | bit : e->flags() & ~bit);
        object->Modified();
    }
    if (bit == RichEdit::kEmbeddedFonts) {
        CorePlayer* player = PlayerCoreOf(core)->player();
        if (!value || (player != nullptr && player->GetCurrentDwzVersion() >= 18)) {
            e->InvalidateMetrics();
            e->CheckTransform(e->textMatrix());
            e->Relayout(0, 0);
        }
    }
}

int32_t TextField_getMaxChars(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr ? e->maxChars() : 0;
}

void TextField_setMaxChars(ZvmCore*, ScriptObject* self, int32_t value) {
    if (RichEdit* e = Field(self)->edit()) e->SetMaxChars(value);
}

// Fields here have no selection-interaction mode: always "normal".
String* TextField_getTextInteractionMode(ZvmCore* core, ScriptObject*) { return core->internConstantString("normal"); }

bool TextField_getUseRichTextClipboard(ZvmCore* core, ScriptObject* self) {
    return TextField__getFlag(core, self, RichEdit::kRichClipboard);
}

void TextField_setUseRichTextClipboard(ZvmCore*, ScriptObject* self, bool value) {
    RichEdit* e = Field(self)->edit();
    if (e != nullptr)
        e->SetFlags(value ? e->flags() | RichEdit::kRichClipboard : e->flags() & ~RichEdit::kRichClipboard);
}

String* TextField_getType(ZvmCore* core, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    const bool dynamic = e == nullptr || (e->flags() & RichEdit::kReadOnly) != 0;
    return core->internConstantString(dynamic ? "dynamic" : "input");
}

void TextField_setType(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value, "type");
    const bool input = value->equalsLatin1("input");
    if (!input && !value->equalsLatin1("dynamic"))
        Raise(core, Toplevel::kArgumentErrorClassIndex, PlayerToplevel::kInvalidEnumError);
    TextFieldObject* object = Field(self);
    object->SetGlueFlag(TextFieldObject::kIsInputField, input);
    RichEdit* e = object->edit();
    // The focused field turns the main view's input method on or off with its type; a password
    // field leaves it as it is.
    SObject* node = object->node();
    DisplayList* display = object->FocusDisplayList();
    CorePlayer* player = PlayerCoreOf(core)->player();
    View* view = player != nullptr && PlayerCoreOf(core)->settings().mainPlayer ? player->GetView() : nullptr;
    const bool password = e != nullptr && (e->flags() & RichEdit::kPassword) != 0;
    if (display != nullptr && display->focusObject == node && !password && view != nullptr &&
        view->IsIMEEnabled() != input)
        view->EnableIME(input);
    if (e == nullptr) return;
    e->SetFlags(input ? e->flags() & ~RichEdit::kReadOnly : e->flags() | RichEdit::kReadOnly);
    object->Modified();
}

int32_t TextField_getLength(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr ? static_cast<int32_t>(e->textLength()) : 0;
}

int32_t TextField_getBottomScrollV(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return 1;
    Prepare(e);
    const int visible = e->GetBottomScroll();
    return e->scroll() + visible + (visible == 0 ? 1 : 0);
}

int32_t TextField_getScrollV(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr ? e->scroll() + 1 : 1;
}

void TextField_setScrollV(ZvmCore*, ScriptObject* self, int32_t value) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return;
    Prepare(e);
    e->SetScroll(value == INT32_MIN ? INT32_MIN : value - 1);
    Field(self)->Modified();
    Field(self)->DeliverScroll();
}

int32_t TextField_getMaxScrollV(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return 1;
    Prepare(e);
    return e->GetMaxScroll() + 1;
}

bool TextField_getCondenseWhite(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr && e->condenseWhite();
}

void TextField_setCondenseWhite(ZvmCore*, ScriptObject* self, bool value) {
    if (RichEdit* e = Field(self)->edit()) e->SetCondenseWhite(value);
}

// The player of this platform offers no mouse-wheel setting for fields.
bool TextField_getMouseWheelEnabled(ZvmCore*, ScriptObject*) { return false; }
void TextField_setMouseWheelEnabled(ZvmCore*, ScriptObject*, bool) {}

ScriptObject* TextField_getStyleSheet(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(Field(self)->styleSheet());
}

void TextField_setStyleSheet(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    TextFieldObject* object = Field(self);
    auto* sheet = reinterpret_cast<StyleSheetObject*>(value);
    object->SetStyleSheet(sheet);
    // The field reads its HTML again with the sheet's styles (or without any).
    if (RichEdit* e = object->edit()) e->SetStyleSheet(sheet != nullptr ? &sheet->converted() : nullptr);
    object->Modified();
}

void TextField_replaceText(ZvmCore* core, ScriptObject* self, int32_t begin, int32_t end, String* text) {
    CheckNull(core, text, "text");
    TextFieldObject* object = Field(self);
    CheckStyleSheetLock(core, object);
    RichEdit* e = object->edit();
    if (e == nullptr || begin < 0 || begin > end) return;
    const int64_t keptBegin = std::min(e->selectionBegin(), e->selectionEnd());
    const int64_t keptEnd = std::max(e->selectionBegin(), e->selectionEnd());
    e->SetSelection(begin, end, true);
    e->InsertText(ReadUtf16(text), false);
    e->SetSelection(keptBegin, keptEnd, true);
    object->Modified();
    object->DeliverScroll();
}

void TextField_replaceSelectedText(ZvmCore* core, ScriptObject* self, String* text) {
    CheckNull(core, text, "text");
    TextFieldObject* object = Field(self);
    CheckStyleSheetLock(core, object);
    RichEdit* e = object->edit();
    if (e == nullptr) return;
    if (HasPlayerBit(core, kReplacesSavedSelectionBit) && !object->IsFocusedTextField()) {
        // An unfocused field's selection is the one it saved: the text goes there, and the caret
        // after it is saved in turn.
        const int64_t keptBegin = std::min(e->selectionBegin(), e->selectionEnd());
        const int64_t keptEnd = std::max(e->selectionBegin(), e->selectionEnd());
        e->SetSelection(e->savedSelectionBegin(), e->savedSelectionEnd(), true);
        e->InsertText(ReadUtf16(text), false);
        e->SaveSelection();
        e->SetSelection(keptBegin, keptEnd, true);
    } else {
        e->InsertText(ReadUtf16(text), false);
    }
    object->Modified();
    object->DeliverScroll();
}

int32_t TextField_getScrollH(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr ? ToPixels(e, e->hscroll()) : 0;
}

void TextField_setScrollH(ZvmCore*, ScriptObject* self, int32_t value) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return;
    e->SetFlags(e->flags() | RichEdit::kHScrollExplicit);
    Prepare(e);
    const int64_t twips = std::clamp<int64_t>(int64_t{value} * kTwipsPerPixel, INT32_MIN, INT32_MAX);
    e->SetHScroll(static_cast<int>(twips < 0 ? -twips : twips));
    Field(self)->Modified();
    Field(self)->DeliverScroll();
}

int32_t TextField_getMaxScrollH(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr ? ToPixels(e, e->GetMaxHScroll()) : 0;
}

double TextField_getTextWidth(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr ? ToPixels(e, e->GetTextWidth()) : 0;
}

double TextField_getTextHeight(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr ? ToPixels(e, e->GetTextHeight()) : 0;
}

int32_t TextField_getLineOffset(ZvmCore* core, ScriptObject* self, int32_t line) {
    RichEdit* e = Field(self)->edit();
    const int64_t offset = e != nullptr && line >= 0 && line < e->lineCount() ? e->GetLineOffset(line) : -1;
    if (offset < 0) Raise(core, Toplevel::kRangeErrorClassIndex, kRangeError);
    return static_cast<int32_t>(offset);
}

ScriptObject* TextField__getCharBoundaries(ZvmCore* core, ScriptObject* self, int32_t index) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return nullptr;
    Prepare(e);
    RichEdit::Rect r;
    if (!e->GetCharBoundaries(index, &r, false)) return nullptr;
    const double k = kTwipsPerPixel;
    Atom box[4] = {core->doubleToAtom(r.xmin / k), core->doubleToAtom(r.ymin / k),
                   core->doubleToAtom((static_cast<double>(r.xmax) - r.xmin) / k),
                   core->doubleToAtom((static_cast<double>(r.ymax) - r.ymin) / k)};
    return NewArray(core, box, 4);
}

int32_t TextField_getCharIndexAtPoint(ZvmCore*, ScriptObject* self, double x, double y) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return -1;
    Prepare(e);
    return static_cast<int32_t>(e->GetCharIndexAtPoint(x, y));
}

// Where a caret would go for the point: never -1 (0 in an empty field).
int32_t TextField_getCharIndexNearestPoint(ZvmCore*, ScriptObject* self, double x, double y) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return -1;
    Prepare(e);
    return static_cast<int32_t>(e->GetInsertionIndexAtPoint(x, y));
}

int32_t TextField_getLineIndexAtPoint(ZvmCore*, ScriptObject* self, double x, double y) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return -1;
    Prepare(e);
    return e->GetLineIndexAtPoint(x, y);
}

int32_t TextField_getLineIndexOfChar(ZvmCore*, ScriptObject* self, int32_t index) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr || index < 0 || index >= e->textLength()) return -1;
    Prepare(e);
    return e->GetLineIndexOfChar(index);
}

int32_t TextField_getFirstCharInParagraph(ZvmCore*, ScriptObject* self, int32_t index) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr || index < 0 || index > e->textLength()) return -1;
    return static_cast<int32_t>(e->GetParagraphStart(index));
}

int32_t TextField_getParagraphLength(ZvmCore*, ScriptObject* self, int32_t index) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr || index < 0 || index > e->textLength()) return -1;
    return static_cast<int32_t>(e->GetParagraphLength(index));
}

String* TextField_getLineText(ZvmCore* core, ScriptObject* self, int32_t line) {
    RichEdit* e = Field(self)->edit();
    if (e != nullptr) Prepare(e);
    if (e == nullptr || line < 0 || line >= e->lineCount()) Raise(core, Toplevel::kRangeErrorClassIndex, kRangeError);
    Utf16Scratch() = e->GetLineText(line);
    return NewUtf16(core, Utf16Scratch());
}

int32_t TextField_getLineLength(ZvmCore* core, ScriptObject* self, int32_t line) {
    RichEdit* e = Field(self)->edit();
    if (e != nullptr) Prepare(e);
    if (e == nullptr || line < 0 || line >= e->lineCount()) Raise(core, Toplevel::kRangeErrorClassIndex, kRangeError);
    return e->GetLineLength(line);
}

ScriptObject* TextField__getLineMetrics(ZvmCore* core, ScriptObject* self, int32_t line) {
    RichEdit* e = Field(self)->edit();
    if (e != nullptr) Prepare(e);
    if (e == nullptr || line < 0 || line >= e->lineCount()) Raise(core, Toplevel::kRangeErrorClassIndex, kRangeError);
    const RichEdit::PixelMetrics m = e->GetLineMetricsInPixels(line);
    Atom values[6] = {core->doubleToAtom(m.x),      core->doubleToAtom(m.width),   core->doubleToAtom(m.height),
                      core->doubleToAtom(m.ascent), core->doubleToAtom(m.descent), core->doubleToAtom(m.leading)};
    return NewArray(core, values, 6);
}

int32_t TextField_getNumLines(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return 0;
    Prepare(e);
    return e->lineCount();
}

uint32_t TextField_getTextColor(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr ? e->currentFormat().colour & kRgb : 0;
}

void TextField_setTextColor(ZvmCore*, ScriptObject* self, uint32_t value) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return;
    e->SetTextColor(value | kOpaque);
    Field(self)->Modified();
}

uint32_t TextField_getBorderColor(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr ? e->borderColor() & kRgb : 0;
}

void TextField_setBorderColor(ZvmCore*, ScriptObject* self, uint32_t value) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return;
    e->SetColors(value | kOpaque, e->backgroundColor());
    Field(self)->Modified();
}

uint32_t TextField_getBackgroundColor(ZvmCore*, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    return e != nullptr ? e->backgroundColor() & kRgb : 0;
}

void TextField_setBackgroundColor(ZvmCore*, ScriptObject* self, uint32_t value) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return;
    e->SetColors(e->borderColor(), value | kOpaque);
    Field(self)->Modified();
}

String* TextField_getRawText(ZvmCore* core, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return core->internConstantString("");
    Utf8Scratch() = e->GetText(0, e->textLength(), "");
    return NewUtf8(core, Utf8Scratch());
}

String* TextField_getText(ZvmCore* core, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return core->internConstantString("");
    Utf8Scratch() = e->GetText(0, e->textLength(), "\r");
    return NewUtf8(core, Utf8Scratch());
}

String* TextField_getHtmlText(ZvmCore* core, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return core->internConstantString("");
    Utf8Scratch() = e->GetHtmlText();
    return NewUtf8(core, Utf8Scratch());
}

namespace {
void SetFieldText(ZvmCore* core, ScriptObject* self, String* value, bool html) {
    CheckNull(core, value, "text");
    TextFieldObject* object = Field(self);
    RichEdit* e = object->edit();
    if (e == nullptr) return;
    if (e->SetText(ReadUtf8(value).c_str(), html)) object->Modified();
    object->DeliverScroll();
}
}  // namespace

void TextField_setText(ZvmCore* core, ScriptObject* self, String* value) { SetFieldText(core, self, value, false); }
void TextField_setHtmlText(ZvmCore* core, ScriptObject* self, String* value) { SetFieldText(core, self, value, true); }

String* TextField_getRestrict(ZvmCore* core, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr || !e->HasRestrict()) return nullptr;
    return NewUtf16(core, e->GetRestrict());
}

void TextField_setRestrict(ZvmCore*, ScriptObject* self, String* value) {
    RichEdit* e = Field(self)->edit();
    if (e == nullptr) return;
    e->SetRestrict(value != nullptr ? &ReadUtf16(value) : nullptr);
}

String* TextField_getAutoSize(ZvmCore* core, ScriptObject* self) {
    RichEdit* e = Field(self)->edit();
    const int mode = e != nullptr ? e->autoSize() : 0;
    return core->internConstantString(mode == 1 ? "left" : mode == 2 ? "center" : mode == 3 ? "right" : "none");
}

void TextField_setAutoSize(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value, "autoSize");
    const int32_t mode = Top(core)->StringToEnum(kAutoSizeNames, value);
    RichEdit* e = Field(self)->edit();
    if (e == nullptr || e->autoSize() == mode) return;
    e->SetAutoSize(mode);
    Field(self)->Modified();
}

bool TextField_getAlwaysShowSelection(ZvmCore*, ScriptObject* self) { return Field(self)->alwaysShowSelection; }

void TextField_setAlwaysShowSelection(ZvmCore*, ScriptObject* self, bool value) {
    TextFieldObject* object = Field(self);
    if (object->alwaysShowSelection == value) return;
    RichEdit* e = object->edit();
    if (e != nullptr && !object->IsFocusedTextField()) {
        if (value) {
            const int64_t b = e->savedSelectionBegin(), s = e->savedSelectionEnd();
            if (b == -1 && s == -1)
                e->SetSelection(0, e->textLength(), true);
            else
                e->SetSelection(b, s, true);
        } else {
            e->SetFocus(false);  // keeps the live range as the saved one
            e->SetSelection(0, 0, true);
        }
        object->Modified();
    }
    object->alwaysShowSelection = value;
    if (e != nullptr) e->SetAlwaysShowSelection(value);
}

String* TextField_getGridFitType(ZvmCore* core, ScriptObject* self) {
    const int32_t type = Field(self)->gridFitType;
    return core->internConstantString(type == 2 ? "subpixel" : type == 1 ? "pixel" : "none");
}

// The display list draws with the glyph settings its node keeps.
static void KeepGlyphSettings(TextFieldObject* object) {
    TextLineGlyphRenderer* kept = object->node() != nullptr ? GlyphSettingsOf(object->node()) : nullptr;
    if (kept == nullptr) return;
    kept->antiAliasType = object->antiAliasType;
    kept->gridFitType = object->gridFitType;
    kept->thickness = static_cast<float>(object->thickness);
    kept->sharpness = static_cast<float>(object->sharpness);
}

void TextField_setGridFitType(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value, "gridFitType");
    TextFieldObject* object = Field(self);
    object->gridFitType = value->equalsLatin1("pixel") ? 1 : value->equalsLatin1("subpixel") ? 2 : 0;
    KeepGlyphSettings(object);
    if (RichEdit* e = object->edit()) {
        e->InvalidateMetrics();
        e->Relayout(0, 0);
    }
    object->Modified();
}

// The movie's override decides what every field reports.
String* TextField_getAntiAliasType(ZvmCore* core, ScriptObject* self) {
    TextFieldObject* object = Field(self);
    const int32_t movieOverride =
        MovieAntiAliasOverride(object->node() != nullptr ? TextObjectMovie(object->node()) : nullptr);
    const int32_t type = movieOverride != TextLineGlyphRenderer::kNoOverride ? movieOverride : object->antiAliasType;
    return core->internConstantString(type == 1 ? "advanced" : "normal");
}

void TextField_setAntiAliasType(ZvmCore* core, ScriptObject* self, String* value) {
    CheckNull(core, value, "antiAliasType");
    TextFieldObject* object = Field(self);
    object->antiAliasType = value->equalsLatin1("advanced") ? 1 : 0;
    KeepGlyphSettings(object);
    if (RichEdit* e = object->edit()) {
        e->InvalidateMetrics();
        e->Relayout(0, 0);
    }
    object->Modified();
}

double TextField_getThickness(ZvmCore*, ScriptObject* self) { return Field(self)->thickness; }

void TextField_setThickness(ZvmCore*, ScriptObject* self, double value) {
    // NaN is kept out: it would compare false against both limits.
    Field(self)->thickness = std::isnan(value) ? 0 : std::clamp(value, -kMaxThickness, kMaxThickness);
    KeepGlyphSettings(Field(self));
    Field(self)->Modified();
}

double TextField_getSharpness(ZvmCore*, ScriptObject* self) { return Field(self)->sharpness; }

void TextField_setSharpness(ZvmCore*, ScriptObject* self, double value) {
    Field(self)->sharpness = std::isnan(value) ? 0 : std::clamp(value, -kMaxSharpness, kMaxSharpness);
    KeepGlyphSettings(Field(self));
    Field(self)->Modified();
}

bool TextField_isFontCompatible(ZvmCore* core, ScriptObject*, String* fontName, String* fontStyle) {
    if (fontName == nullptr || fontName->length() == 0) return false;
    int32_t style = 0;
    if (fontStyle != nullptr) {
        style = fontStyle->equalsLatin1("bold")         ? 1
                : fontStyle->equalsLatin1("italic")     ? 2
                : fontStyle->equalsLatin1("boldItalic") ? 3
                                                        : 0;
    }
    // The fonts of the movie whose code asks (a loaded movie's own), else the root movie's.
    ScriptPlayer* movie = PlayerCoreOf(core)->RunningMovie();
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (movie == nullptr && player != nullptr) movie = player->RootMovie();
    if (movie == nullptr) return false;
    const SCharacter* font = movie->FindFont(ReadUtf8(fontName).c_str(), style);
    return font != nullptr && font->type != SCharacter::kTextEngineFont;
}

namespace {

// The index rule of getTextFormat and setTextFormat: false when the range is refused.
bool FormatRange(RichEdit* e, int32_t begin, int32_t end, int64_t* from, int64_t* to) {
    const int64_t length = e->textLength();
    if (begin < -1 || begin >= length || (end != -1 && (end < 1 || end > length))) {
        // An empty field's whole range is [0, 0).
        if (!(begin == -1 && end == -1)) return false;
    }
    if (begin == -1 && end == -1) {
        *from = 0;
        *to = length;
    } else if (end == -1) {
        *from = begin;
        *to = int64_t{begin} + 1;
    } else {
        *from = begin;
        *to = end;
    }
    return true;
}

}  // namespace

ScriptObject* TextField_getTextFormat(ZvmCore* core, ScriptObject* self, int32_t begin, int32_t end) {
    RichEdit* e = Field(self)->edit();
    int64_t from = 0, to = 0;
    if (e != nullptr && !FormatRange(e, begin, end, &from, &to))
        Raise(core, Toplevel::kRangeErrorClassIndex, kRangeError);
    TextFormatObject* format = TextFormatObject::Create(core, TextFormatRecord{});
    if (e != nullptr) format->record().ReadRange(*e, from, to);
    return reinterpret_cast<ScriptObject*>(format);
}

ScriptObject* TextField_getDefaultTextFormat(ZvmCore* core, ScriptObject* self) {
    TextFormatObject* format = TextFormatObject::Create(core, TextFormatRecord{});
    if (RichEdit* e = Field(self)->edit()) format->record().ReadNewTextFormat(*e);
    return reinterpret_cast<ScriptObject*>(format);
}

void TextField_setDefaultTextFormat(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    TextFieldObject* object = Field(self);
    TextFormatObject* format = TextFormatObject::FromObject(reinterpret_cast<ZvmObject*>(value));
    if (format == nullptr) RaiseNullFormat(core);
    CheckStyleSheetLock(core, object);
    RichEdit* e = object->edit();
    if (e == nullptr) return;
    format->record().ApplyAsNewTextFormat(*e, SizeLimitOf(core));
    object->Modified();
}

void TextField_setTextFormat(ZvmCore* core, ScriptObject* self, ScriptObject* value, int32_t begin, int32_t end) {
    TextFieldObject* object = Field(self);
    TextFormatObject* format = TextFormatObject::FromObject(reinterpret_cast<ZvmObject*>(value));
    if (format == nullptr) RaiseNullFormat(core);
    CheckStyleSheetLock(core, object);
    RichEdit* e = object->edit();
    if (e == nullptr) return;
    int64_t from = 0, to = 0;
    if (!FormatRange(e, begin, end, &from, &to)) Raise(core, Toplevel::kRangeErrorClassIndex, kRangeError);
    format->record().ApplyToRange(*e, from, to, SizeLimitOf(core));
    object->Modified();
    Prepare(e);
    if (e->scroll() > e->GetMaxScroll()) e->SetScroll(e->GetMaxScroll());
    object->DeliverScroll();
}

int32_t TextField_getSelectionBeginIndex(ZvmCore*, ScriptObject* self) {
    TextFieldObject* object = Field(self);
    RichEdit* e = object->edit();
    if (e == nullptr) return 0;
    if (object->IsFocusedTextField()) return static_cast<int32_t>(std::min(e->selectionBegin(), e->selectionEnd()));
    return static_cast<int32_t>(std::min(e->savedSelectionBegin(), e->savedSelectionEnd()));
}

int32_t TextField_getSelectionEndIndex(ZvmCore*, ScriptObject* self) {
    TextFieldObject* object = Field(self);
    RichEdit* e = object->edit();
    if (e == nullptr) return 0;
    if (object->IsFocusedTextField()) return static_cast<int32_t>(std::max(e->selectionBegin(), e->selectionEnd()));
    return static_cast<int32_t>(std::max(e->savedSelectionBegin(), e->savedSelectionEnd()));
}

int32_t TextField_getCaretIndex(ZvmCore*, ScriptObject* self) {
    TextFieldObject* object = Field(self);
    RichEdit* e = object->edit();
    if (e == nullptr) return 0;
    return static_cast<int32_t>(object->IsFocusedTextField() ? e->selectionEnd() : e->savedSelectionEnd());
}

void TextField_setSelection(ZvmCore* core, ScriptObject* self, int32_t begin, int32_t end) {
    TextFieldObject* object = Field(self);
    RichEdit* e = object->edit();
    if (e == nullptr) return;
    const bool shown = object->IsFocusedTextField() || object->alwaysShowSelection;
    if (HasPlayerBit(core, kHiddenSelectionBit)) {
        // Selected in place; a selection nobody sees is not scrolled to and is the one the field
        // keeps.
        e->SetSelection(begin, end, !shown);
        if (!shown) e->SaveSelection();
    } else if (shown) {
        e->SetSelection(begin, end, true);
    } else {
        // An unfocused field keeps the range as its saved selection and shows its live one.
        const int64_t keptBegin = std::min(e->selectionBegin(), e->selectionEnd());
        const int64_t keptEnd = std::max(e->selectionBegin(), e->selectionEnd());
        e->SetSelection(begin, end, true);
        e->SetFocus(false);
        e->SetSelection(keptBegin, keptEnd, true);
    }
    object->Modified();
}

ScriptObject* TextField__getTextRuns(ZvmCore* core, ScriptObject* self, int32_t begin, int32_t end) {
    RichEdit* e = Field(self)->edit();
    const int64_t length = e != nullptr ? e->textLength() : 0;
    const int64_t to = std::min<int64_t>(end, length);
    const int64_t from = std::max<int64_t>(begin, 0);
    if (to < from) Raise(core, Toplevel::kArgumentErrorClassIndex, kBadRunRangeError);
    ScriptObject* flat = NewArray(core, nullptr, 0);
    auto* array = reinterpret_cast<ZvmObject*>(flat);
    if (e == nullptr) return flat;
    uint32_t n = 0;
    // Walked run by run: no container lives across the allocations below.
    for (int64_t runBegin = from, runEnd; (runEnd = e->FormatRunEnd(runBegin, to)) > runBegin; runBegin = runEnd) {
        TextFormatObject* runFormat = TextFormatObject::Create(core, TextFormatRecord{});
        runFormat->record().ReadRange(*e, runBegin, runEnd);
        array->setUintProperty(n++, ZvmCore::intToAtom(runBegin));
        array->setUintProperty(n++, ZvmCore::intToAtom(runEnd));
        array->setUintProperty(n++, runFormat->toAtom());
    }
    return flat;
}

ScriptObject* TextField_getImageReference(ZvmCore* core, ScriptObject* self, String* id) {
    CheckNull(core, id, "name");
    SObject* node = Field(self)->node();
    for (SObject* child = node != nullptr ? node->m_bottomChild : nullptr; child != nullptr; child = child->m_above) {
        DisplayObject* object = DisplayObject::FromObject(static_cast<ZvmObject*>(child->GetScriptObject()));
        if (object != nullptr && object->name() != nullptr && object->name()->equals(*id))
            return reinterpret_cast<ScriptObject*>(object);
    }
    return nullptr;
}

}  // namespace zvmglue
