#include "core/TextFieldObject/LegacyTextRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/saffron/SaffronMovieSettings.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"

namespace {

constexpr int kCrt = 0, kLcd = 1;
// The platform's default display mode.
constexpr int kPlatformDisplayMode = kLcd;
constexpr int32_t kTableArguments = 4;
constexpr int32_t kOverrideOff = 0, kOverrideOn = 1;
// An object standing for an array is read for this many rows at most.
constexpr double kMostLegacyRows = 65536;
constexpr double kHighestLevel = 255;

SaffronContext* ContextOf(ActionInterpreter* in) {
    CorePlayer* player = in->Player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    const auto& caches = PlayerGlyphCaches(display);
    return caches != nullptr ? &caches->context : nullptr;
}

// Text is drawn again with the new settings.
void RedrawText(ActionInterpreter* in) {
    CorePlayer* player = in->Player();
    DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
    if (display != nullptr && display->Root() != nullptr) display->Root()->Modify(SObject::kChangedDrawing);
}

ScriptPlayer* RootMovie(ActionInterpreter* in) {
    CorePlayer* player = in->Player();
    return player != nullptr ? player->FindLevel(0) : nullptr;
}

// The calling clip's movie, else the root movie.
ScriptPlayer* CallingMovie(ActionInterpreter* in) {
    ScriptThread* clip = in->CallingTimeline();
    ScriptPlayer* movie = clip != nullptr ? clip->GetScriptPlayer() : nullptr;
    return movie != nullptr ? movie : RootMovie(in);
}

int StyleOf(const std::string& name) {
    if (name == "bold") return CsmEntry::kBold;
    if (name == "italic") return CsmEntry::kItalic;
    if (name == "bolditalic") return CsmEntry::kBoldItalic;
    return CsmEntry::kNormal;
}

// A number the object or its prototypes hold under the name (no getter runs), else fallback.
float NumberMember(ActionInterpreter* in, ScriptObject* object, const char* name, float fallback) {
    const ScriptString* key = in->Intern(name);
    ScriptObject* o = object;
    for (int32_t level = 0; o != nullptr && level < ActionInterpreter::kMaxProtoLinks; ++level, o = o->GetProto())
        if (ScriptVariable* v = o->FindOwn(key, in->CaseSensitive()))
            return v->Value().IsNumber() ? static_cast<float>(v->Value().GetNumber()) : fallback;
    // A chain that loops ends the walk.
    in->EndProtoWalk(o);
    return fallback;
}

// The rows of the table argument: its elements in order (an array's, or an object's "length"
// and numbered members), objects only; a member that is not a number takes the default row's.
std::vector<CsmRow> ReadRows(ActionInterpreter* in, ScriptObject* table, int colorType) {
    std::vector<ScriptAtom> elements;
    if (table->IsArray()) {
        elements = table->CopyElements(in);
    } else if (ScriptVariable* length = table->FindOwn(in->Intern("length"), in->CaseSensitive());
               length != nullptr && length->Value().IsNumber()) {
        const double count = std::min(length->Value().GetNumber(), static_cast<double>(kMostLegacyRows));
        for (int32_t i = 0; i < static_cast<int32_t>(count); ++i)
            if (ScriptVariable* e = table->FindOwn(in->Intern(std::to_string(i)), in->CaseSensitive()))
                elements.push_back(e->Value());
    }
    std::vector<CsmRow> rows;
    const CsmRow& fallback = SaffronContext::kDefaultRow;
    for (const ScriptAtom& element : elements) {
        if (!element.IsObject() || element.GetObject() == nullptr) continue;
        ScriptObject* row = element.GetObject();
        rows.push_back({NumberMember(in, row, "fontSize", fallback.fontSize), colorType,
                        NumberMember(in, row, "insideCutoff", fallback.insideCutoff),
                        NumberMember(in, row, "outsideCutoff", fallback.outsideCutoff), 1.0f, 0, 0});
    }
    return rows;
}

void SetTable(ActionInterpreter* in, NativeCallInfo* call) {
    // The font name, style and colour type as strings and the table as an object.
    if (call->argc < kTableArguments || !call->args[0].IsString() || !call->args[1].IsString() ||
        !call->args[2].IsString() || !call->args[3].IsObject() || call->args[3].GetObject() == nullptr)
        return;
    ScriptPlayer* movie = RootMovie(in);
    SaffronContext* context = ContextOf(in);
    if (movie == nullptr || context == nullptr) return;
    const int colorType = in->ToString(call->args[2]) == "light" ? 1 : 0;
    context->SetMovieCsmTable(MovieCsmTable(*movie), in->ToString(call->args[0]), StyleOf(in->ToString(call->args[1])),
                              ReadRows(in, call->args[3].GetObject(), colorType));
    RedrawText(in);
}

}  // namespace

void TextRendererDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    switch (call->methodId) {
    case kTextRendererSetTable:
    case kTextRendererSetTableChecked: SetTable(in, call); return;
    case kTextRendererGetOverride: {
        const ScriptPlayer* movie = RootMovie(in);
        const int32_t value = movie != nullptr ? movie->antiAliasOverride : ScriptPlayer::kNoAntiAliasOverride;
        call->result = in->NewString(value == ScriptPlayer::kNoAntiAliasOverride ? "default"
                                     : value == kOverrideOn                      ? "on"
                                                                                 : "off");
        return;
    }
    case kTextRendererSetOverride: {
        if (call->argc < 1) return;
        const std::string value = in->ToString(call->args[0]);
        ScriptPlayer* movie = CallingMovie(in);
        if (movie == nullptr) return;
        movie->antiAliasOverride = value == "on"        ? kOverrideOn
                                   : value == "default" ? ScriptPlayer::kNoAntiAliasOverride
                                                        : kOverrideOff;
        RedrawText(in);
        return;
    }
    case kTextRendererGetMaxLevel: {
        const ScriptPlayer* movie = RootMovie(in);
        if (movie != nullptr) call->result = in->NewNumber(movie->maxLevel);
        return;
    }
    case kTextRendererSetMaxLevel: {
        if (call->argc < 1) return;
        const double level = in->ToNumber(call->args[0]);
        ScriptPlayer* movie = RootMovie(in);
        // Only whole levels can be taken; anything else (NaN too) is refused as an unknown level.
        const int32_t whole =
            level >= 0 && level <= kHighestLevel && level == std::floor(level) ? static_cast<int32_t>(level) : -1;
        if (movie != nullptr && SetMovieMaxLevel(*movie, whole)) RedrawText(in);
        return;
    }
    case kTextRendererGetDisplayMode: {
        SaffronContext* context = ContextOf(in);
        if (context != nullptr) call->result = in->NewString(context->lcdMode() == kLcd ? "lcd" : "crt");
        return;
    }
    case kTextRendererSetDisplayMode: {
        if (call->argc != 1 || !call->args[0].IsString()) return;
        const std::string mode = in->ToString(call->args[0]);
        SaffronContext* context = ContextOf(in);
        if (context == nullptr) return;
        context->SetLcdMode(mode == "crt" ? kCrt : mode == "lcd" ? kLcd : kPlatformDisplayMode);
        RedrawText(in);
        return;
    }
    default: return;
    }
}
