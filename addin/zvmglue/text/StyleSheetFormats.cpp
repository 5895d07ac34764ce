// The style sheet's converted table: CSS declarations into text formats, and the text fields
// that use the sheet laid out again with its new styles.
#include <string>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "core/edittext/RichEdit.h"
#include "core/edittext/TextStyleSheet.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/text/StyleSheetGlue.h"
#include "zvmglue/text/TextFieldGlue.h"
#include "zvmglue/text/TextFormatGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kOutOfMemoryError = 1000;
// A display tree deeper than this is not walked further (nodes link to their parents too).
constexpr int32_t kMaxTreeDepth = 256;

std::string Utf8(String* s) {
    if (s == nullptr) return std::string();
    StringUtf8Buffer utf8(s);
    return std::string(utf8.c_str(), static_cast<size_t>(utf8.length()));
}

// Pairs of strings (name, value) into the record; nothing here raises.
void ConvertDeclarations(String* const* pairs, uint32_t count, TextFormatRecord* out) {
    TextStyleSheet::Declarations declarations;
    declarations.reserve(count);
    for (uint32_t i = 0; i < count; ++i) declarations.emplace_back(Utf8(pairs[2 * i]), Utf8(pairs[2 * i + 1]));
    *out = TextStyleSheet::Transform(declarations);
}

void ConvertFormats(TextStyleSheet* sheet, String* const* names, TextFormatObject* const* formats, uint32_t count) {
    sheet->Clear();
    for (uint32_t i = 0; i < count; ++i)
        if (names[i] != nullptr && formats[i] != nullptr) sheet->SetFormat(Utf8(names[i]), formats[i]->record());
}

// Fields under the sheet read their HTML again with its styles, children before their parent.
void RefreshFields(SObject* node, ZvmObject* sheet, TextStyleSheet* styles, int32_t depth) {
    if (node == nullptr || depth > kMaxTreeDepth) return;
    for (SObject* child = node->m_bottomChild; child != nullptr; child = child->m_above)
        RefreshFields(child, sheet, styles, depth + 1);
    auto* object = static_cast<ZvmObject*>(node->GetScriptObject());
    TextFieldObject* field = object != nullptr && DisplayObject::FromObject(object) != nullptr
                                 ? TextFieldObject::FromObject(object)
                                 : nullptr;
    if (field == nullptr || field->styleSheet() != sheet) return;
    if (RichEdit* edit = field->edit()) edit->SetStyleSheet(styles);
    field->Modified();
}

// The elements of an Array into collected memory (reading may run script, which may raise).
uint32_t ReadStrings(ZvmCore* core, ZvmObject* array, String** out, uint32_t stride, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i * stride] = core->string(array->getUintProperty(i));
    return count;
}

}  // namespace

namespace zvmglue {

ScriptObject* StyleSheet__transform(ZvmCore* core, ScriptObject*, ScriptObject* names, ScriptObject* values) {
    TextFormatObject* format = TextFormatObject::Create(core, TextFormatRecord{});
    if (names == nullptr || values == nullptr) return reinterpret_cast<ScriptObject*>(format);
    auto* keys = reinterpret_cast<ZvmObject*>(names);
    auto* texts = reinterpret_cast<ZvmObject*>(values);
    uint32_t count = keys->getLengthProperty();
    if (texts->getLengthProperty() < count) count = texts->getLengthProperty();
    auto** pairs = static_cast<String**>(core->gc()->alloc(static_cast<size_t>(count) * 2 * sizeof(String*),
                                                           zvm::kGCZero | zvm::kGCContainsPointers | zvm::kGCCanFail));
    if (pairs == nullptr && count > 0)
        PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kMemoryErrorClassIndex, kOutOfMemoryError);
    ReadStrings(core, keys, pairs, 2, count);
    ReadStrings(core, texts, pairs + 1, 2, count);
    ConvertDeclarations(pairs, count, &format->record());
    return reinterpret_cast<ScriptObject*>(format);
}

void StyleSheet_update(ZvmCore* core, ScriptObject* self, ScriptObject* names, ScriptObject* formats) {
    auto* sheet = reinterpret_cast<StyleSheetObject*>(self);
    uint32_t count = 0;
    String** keys = nullptr;
    TextFormatObject** records = nullptr;
    if (names != nullptr && formats != nullptr) {
        auto* nameArray = reinterpret_cast<ZvmObject*>(names);
        auto* formatArray = reinterpret_cast<ZvmObject*>(formats);
        count = nameArray->getLengthProperty();
        if (formatArray->getLengthProperty() < count) count = formatArray->getLengthProperty();
        const int flags = zvm::kGCZero | zvm::kGCContainsPointers | zvm::kGCCanFail;
        keys = static_cast<String**>(core->gc()->alloc(static_cast<size_t>(count) * sizeof(String*), flags));
        records = static_cast<TextFormatObject**>(
            core->gc()->alloc(static_cast<size_t>(count) * sizeof(TextFormatObject*), flags));
        if ((keys == nullptr || records == nullptr) && count > 0)
            PlayerCoreOf(core)->toplevel()->throwErrorOfClass(Toplevel::kMemoryErrorClassIndex, kOutOfMemoryError);
        ReadStrings(core, nameArray, keys, 1, count);
        for (uint32_t i = 0; i < count; ++i) {
            Atom value = formatArray->getUintProperty(i);
            records[i] = atomKind(value) == kObjectType && !atomIsNull(value)
                             ? TextFormatObject::FromObject(static_cast<ZvmObject*>(atomPtr(value)))
                             : nullptr;
        }
    }
    ConvertFormats(&sheet->converted(), keys, records, count);
    CorePlayer* player = PlayerCoreOf(core)->player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    if (display != nullptr) RefreshFields(display->Root(), sheet, &sheet->converted(), 0);
}

}  // namespace zvmglue
