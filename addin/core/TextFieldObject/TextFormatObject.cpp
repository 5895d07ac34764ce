#include "core/TextFieldObject/TextFormatObject.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/edittext/RichEdit.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"

namespace {

// clang-format off
const char* const kProperties[] = {
    "font", "size", "color", "url", "target", "bold", "italic", "underline", "align", "leftMargin", "rightMargin",
    "indent", "leading", "blockIndent", "tabStops", "bullet", "display", "kerning", "letterSpacing",
};
// clang-format on
constexpr int kPropertyCount = 19;
constexpr int kPropertiesBeforeVersion8 = 17;
constexpr size_t kMaxFontLength = 64;
constexpr const char* kAlignNames[] = {"left", "right", "center", "justify"};

enum Property : int {
    kFontProperty = 1,
    kSize,
    kColor,
    kUrl,
    kTarget,
    kBoldProperty,
    kItalicProperty,
    kUnderlineProperty,
    kAlignProperty,
    kLeftMarginProperty,
    kRightMarginProperty,
    kIndentProperty,
    kLeadingProperty,
    kBlockIndentProperty,
    kTabStopsProperty,
    kBulletProperty,
    kDisplayProperty,
    kKerningProperty,
    kLetterSpacingProperty,
};

uint32_t ToUInt32(double d) {
    if (!std::isfinite(d)) return 0;
    double t = std::trunc(d);
    double m = std::fmod(t, 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

int32_t Rounded(double d) {
    if (!std::isfinite(d)) return 0;
    return static_cast<int32_t>(std::nearbyint(std::fmax(std::fmin(d, 2147483647.0), -2147483648.0)));
}

std::string CutFontName(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '<' || c == '>' || c == '\\' || c == 127 || c < 32 || out.size() >= kMaxFontLength) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return i == a.size() && b[i] == 0;
}

uint32_t BitOf(int property) {
    switch (property) {
    case kFontProperty: return TextFormatRecord::kFont;
    case kSize: return TextFormatRecord::kSize;
    case kColor: return TextFormatRecord::kColor;
    case kUrl: return TextFormatRecord::kUrl;
    case kTarget: return TextFormatRecord::kTarget;
    case kBoldProperty: return TextFormatRecord::kBold;
    case kItalicProperty: return TextFormatRecord::kItalic;
    case kUnderlineProperty: return TextFormatRecord::kUnderline;
    case kAlignProperty: return TextFormatRecord::kAlign;
    case kLeftMarginProperty: return TextFormatRecord::kLeftMargin;
    case kRightMarginProperty: return TextFormatRecord::kRightMargin;
    case kIndentProperty: return TextFormatRecord::kIndent;
    case kLeadingProperty: return TextFormatRecord::kLeading;
    case kBlockIndentProperty: return TextFormatRecord::kBlockIndent;
    case kTabStopsProperty: return TextFormatRecord::kTabStops;
    case kBulletProperty: return TextFormatRecord::kBullet;
    case kKerningProperty: return TextFormatRecord::kKerning;
    case kLetterSpacingProperty: return TextFormatRecord::kLetterSpacing;
    default: return 0;
    }
}

ScriptAtom Get(ActionInterpreter* in, const TextFormatRecord& r, int property) {
    if (property == kDisplayProperty) {
        static const char* const kDisplay[] = {"block", "inline", "none"};
        return in->NewString(kDisplay[r.display >= 0 && r.display <= 2 ? r.display : 0]);
    }
    if (!r.Has(BitOf(property))) return ScriptAtom::Null();
    auto boolean = [](bool v) { return ScriptAtom::FromBoolean(v); };
    switch (property) {
    case kFontProperty: return in->NewString(r.font);
    case kSize: return in->NewNumber(r.size);
    case kColor: return in->NewNumber(r.color);
    case kUrl: return in->NewString(r.url);
    case kTarget: return in->NewString(r.target);
    case kBoldProperty: return boolean(r.bold);
    case kItalicProperty: return boolean(r.italic);
    case kUnderlineProperty: return boolean(r.underline);
    case kBulletProperty: return boolean(r.bullet);
    case kKerningProperty: return boolean(r.kerning);
    case kAlignProperty: return in->NewString(kAlignNames[r.align >= 0 && r.align <= 3 ? r.align : 0]);
    case kLeftMarginProperty: return in->NewNumber(r.leftMargin);
    case kRightMarginProperty: return in->NewNumber(r.rightMargin);
    case kIndentProperty: return in->NewNumber(r.indent);
    case kLeadingProperty: return in->NewNumber(r.leading);
    case kBlockIndentProperty: return in->NewNumber(r.blockIndent);
    case kLetterSpacingProperty: return in->NewNumber(r.letterSpacing);
    case kTabStopsProperty: {
        ScriptObject* array = in->NewArray();
        for (uint32_t stop : r.tabStops) array->AppendElement(in, in->NewNumber(stop));
        return ScriptAtom::FromObjectPtr(array);
    }
    default: return ScriptAtom::Null();
    }
}

void Set(ActionInterpreter* in, TextFormatRecord& r, int property, ScriptAtom v) {
    int version = in->Version();
    uint32_t bit = BitOf(property);
    if (property == kDisplayProperty) {
        std::string text = in->ToString(v);
        r.display = text == "inline" ? 1 : text == "none" ? 2 : 0;
        return;
    }
    if (v.IsUndefined() || v.IsNull()) {
        r.defined &= ~bit;
        return;
    }
    auto length = [&](int32_t& field, bool clampNegative) {
        double d = in->ToNumber(v);
        if (version < 8) {
            field = static_cast<int32_t>(ToUInt32(d));
            if (field < 0) field = 0;
        } else {
            field = std::isnan(d) ? 0 : Rounded(d);
            if (clampNegative && field < 0) field = 0;
        }
    };
    switch (property) {
    case kFontProperty: r.font = CutFontName(in->ToString(v)); break;
    case kSize:
        r.size = version < 8 ? static_cast<int32_t>(ToUInt32(in->ToNumber(v))) : Rounded(in->ToNumber(v));
        break;
    case kColor: r.color = ToUInt32(in->ToNumber(v)); break;
    case kUrl: r.url = in->ToString(v); break;
    case kTarget: r.target = in->ToString(v); break;
    case kBoldProperty: r.bold = in->ToBoolean(v); break;
    case kItalicProperty: r.italic = in->ToBoolean(v); break;
    case kUnderlineProperty: r.underline = in->ToBoolean(v); break;
    case kBulletProperty: r.bullet = in->ToBoolean(v); break;
    case kKerningProperty: r.kerning = in->ToBoolean(v); break;
    case kAlignProperty: {
        std::string text = in->ToString(v);
        for (int i = 0; i < 4; ++i)
            if (EqualsNoCase(text, kAlignNames[i])) {
                r.align = i;
                r.defined |= bit;
            }
        return;
    }
    case kLeftMarginProperty: length(r.leftMargin, true); break;
    case kRightMarginProperty: length(r.rightMargin, true); break;
    case kIndentProperty: length(r.indent, false); break;
    case kLeadingProperty: length(r.leading, false); break;
    case kBlockIndentProperty: length(r.blockIndent, false); break;
    case kLetterSpacingProperty: r.letterSpacing = in->ToNumber(v); break;
    case kTabStopsProperty: {
        ScriptObject* source = in->ToObject(v);
        if (source == nullptr) return;
        std::vector<uint32_t> stops;
        if (source->IsArray()) {
            for (ScriptAtom e : source->CopyElements(in)) {
                double d = in->ToNumber(e);
                stops.push_back(version < 8 ? ToUInt32(d) : static_cast<uint32_t>(Rounded(d)));
            }
        }
        if (stops.empty()) {
            r.tabStops.clear();
            return;
        }
        r.tabStops = std::move(stops);
        break;
    }
    default: return;
    }
    r.defined |= bit;
}

constexpr int32_t kGetTextExtent = 43;
constexpr int32_t kExtentFieldHeight = 2000;
// Up to this version the reserved field character of script-made fields is the root movie's.
constexpr int32_t kRootFieldsVersion = 6;
constexpr double kTwipsPerPixel = 20.0;

struct Extent {
    double width = 0, height = 0, ascent = 0, descent = 0;
};

// The text as a scratch field of the record's format lays it out: one line unless a width wraps
// it. The field is the program's own, measured with the device new fields use; nothing is placed.
Extent MeasureExtent(ActionInterpreter* in, const TextFormatRecord& record, const std::string& text, uint32_t width) {
    Extent out;
    EditTextHost* host = EditTextObject::Host();
    if (host == nullptr || text.empty()) return out;
    const int32_t version = in->Version();
    ScriptThread* timeline = in->CallingTimeline();
    CorePlayer* player = timeline != nullptr ? timeline->GetCorePlayer() : nullptr;
    ScriptPlayer* movie = timeline != nullptr ? timeline->GetScriptPlayer() : nullptr;
    if (movie == nullptr && player != nullptr) movie = player->RootMovie();
    RichEdit field(host->GetDeviceFactory(), nullptr, version);
    // The newer measure lays the text out in a field of the calling timeline.
    if (version >= 7 && timeline == nullptr) return out;
    if (version < 7) {
        record.ApplyAsNewTextFormat(field);
        field.SetText(text.c_str(), false);
        out.width = field.GetTextWidth();
        out.height = field.GetTextHeight();
        return out;
    }
    uint32_t flags = field.flags();
    // A font the root movie embeds is measured with its glyphs, which the field looks up as a
    // field of the calling timeline's movie does (a movie of version 6 or older: the root's).
    ScriptPlayer* root = player != nullptr ? player->RootMovie() : movie;
    ScriptPlayer* fieldMovie = movie != nullptr && movie->GetDwzVersion() > kRootFieldsVersion ? movie : root;
    if (root != nullptr && record.Has(TextFormatRecord::kFont)) {
        const int32_t style = (record.Has(TextFormatRecord::kBold) && record.bold ? kFontBold : 0) |
                              (record.Has(TextFormatRecord::kItalic) && record.italic ? kFontItalic : 0);
        if (root->FindFontByName(record.font.c_str()) != nullptr ||
            root->FindFont(record.font.c_str(), style) != nullptr) {
            flags |= RichEdit::kEmbeddedFonts;
            EditTextObject::UseMovieFonts(&field, fieldMovie);
        }
    }
    if (width != 0 && static_cast<int32_t>(width) > 0) flags |= RichEdit::kWordWrap;
    field.SetFlags(flags);
    const int32_t right = static_cast<int32_t>(width) > 0 && width <= INT32_MAX / 20 ? static_cast<int32_t>(width) * 20
                          : static_cast<int32_t>(width) > 0                          ? INT32_MAX
                                                                                     : 20;
    field.SetEditRect({0, right, 0, kExtentFieldHeight});
    record.ApplyAsNewTextFormat(field);
    field.SetText(text.c_str(), false);
    record.ApplyToRange(field, 0, static_cast<int64_t>(text.size()));
    CharFormat& current = field.currentFormat();
    current.EnsureMetrics(field.device(), version);
    out.width = field.GetTextWidth() / kTwipsPerPixel;
    out.height = field.GetTextHeight() / kTwipsPerPixel;
    out.ascent = current.metrics[0] / kTwipsPerPixel;
    out.descent = current.metrics[1] / kTwipsPerPixel;
    return out;
}

void GetTextExtent(ActionInterpreter* in, NativeCallInfo* call, const TextFormatRecord& record) {
    if (call->argc < 1 || call->args[0].IsUndefined() || call->args[0].IsNull()) return;
    const uint32_t width = call->argc > 1 ? ToUInt32(in->ToNumber(call->args[1])) : 0;
    const std::string text = in->ToString(call->args[0]);
    Extent e = MeasureExtent(in, record, text, width);
    const int32_t version = in->Version();
    if (version <= 7) e = {std::trunc(e.width), std::trunc(e.height), std::trunc(e.ascent), std::trunc(e.descent)};
    ScriptObject* result = in->NewObject();
    const ScriptAtom object = ScriptAtom::FromObjectPtr(result);
    in->SetMember(object, "width", in->NewNumber(e.width));
    in->SetMember(object, "height", in->NewNumber(e.height));
    if (version >= 7) {
        const double fieldWidth = e.width == 0 ? 0 : width != 0 ? static_cast<double>(width) : e.width + 4;
        in->SetMember(object, "textFieldWidth", in->NewNumber(fieldWidth));
        in->SetMember(object, "textFieldHeight", in->NewNumber(e.height != 0 ? e.height + 4 : 0));
        in->SetMember(object, "ascent", in->NewNumber(e.ascent));
        in->SetMember(object, "descent", in->NewNumber(e.descent));
    }
    call->result = object;
}

}  // namespace

TextFormatRecord* GetTextFormatRecord(ScriptAtom atom) {
    if (!atom.IsObject() || atom.GetObject() == nullptr || atom.GetObject()->m_type != kObjectTextFormat)
        return nullptr;
    auto* data = dynamic_cast<TextFormatData*>(atom.GetObject()->NativeData());
    return data != nullptr ? &data->record : nullptr;
}

TextFormatRecord* AttachTextFormat(ActionInterpreter* in, ScriptObject* object) {
    object->m_type = kObjectTextFormat;
    auto* data = new TextFormatData;
    delete object->NativeData();
    object->SetNativeData(data);
    ScriptObject* prototype = object->GetProto() != nullptr ? object->GetProto() : object;
    // Installed once: the prototype's font property is then this class's accessor.
    ScriptVariable* font = prototype->FindOwn(in->Intern(kProperties[0]), true);
    if (font == nullptr || font->getter == nullptr || font->getter->m_native != &TextFormatDispatchProc) {
        int count = in->Version() >= 8 ? kPropertyCount : kPropertiesBeforeVersion8;
        for (int k = 1; k <= count; ++k) {
            ScriptVariable* v = prototype->Add(in->Intern(kProperties[k - 1]), ScriptAtom::Undefined(), 0);
            v->getter = in->NewFunction(&TextFormatDispatchProc, 2 * k - 1);
            v->setter = in->NewFunction(&TextFormatDispatchProc, 2 * k);
            // They live as long as the accessor that names them.
            in->Heap().MakeScriptOnly(v->getter);
            in->Heap().MakeScriptOnly(v->setter);
        }
    }
    return &data->record;
}

void TextFormatDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (!call->thisAtom.IsObject() || call->thisAtom.GetObject() == nullptr) return;
    ScriptObject* self = call->thisAtom.GetObject();
    if (call->methodId == kTextFormatConstructor) {
        if (!call->construct || self->m_type != kObjectPlain || self->NativeData() != nullptr || self->m_isFunction)
            return;
        // Object arguments become primitives before anything changes.
        static const int kPositional[] = {kFontProperty,
                                          kSize,
                                          kColor,
                                          kBoldProperty,
                                          kItalicProperty,
                                          kUnderlineProperty,
                                          kUrl,
                                          kTarget,
                                          kAlignProperty,
                                          kLeftMarginProperty,
                                          kRightMarginProperty,
                                          kIndentProperty,
                                          kLeadingProperty,
                                          kLetterSpacingProperty,
                                          kKerningProperty};
        std::vector<ScriptAtom> args(call->args, call->args + std::min(call->argc, 15));
        for (size_t i = 0; i < args.size(); ++i)
            if (args[i].IsObject())
                args[i] = in->ToPrimitive(args[i], kPositional[i] == kFontProperty || kPositional[i] == kUrl ||
                                                       kPositional[i] == kTarget || kPositional[i] == kAlignProperty);
        TextFormatRecord* record = AttachTextFormat(in, self);
        for (size_t i = 0; i < args.size(); ++i)
            if (!args[i].IsUndefined() && !args[i].IsNull()) Set(in, *record, kPositional[i], args[i]);
        return;
    }
    TextFormatRecord* record = GetTextFormatRecord(call->thisAtom);
    if (record == nullptr) return;
    int32_t id = static_cast<int32_t>(call->methodId);
    if (id == kGetTextExtent) {
        GetTextExtent(in, call, *record);
        return;
    }
    if (id < 1 || id > 2 * kPropertyCount) return;
    int property = (id + 1) / 2;
    if (id % 2 == 1) {
        call->result = Get(in, *record, property);
    } else if (call->argc > 0) {
        Set(in, *record, property, call->args[0]);
    }
}
