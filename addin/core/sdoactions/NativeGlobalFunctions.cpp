#include "core/sdoactions/NativeGlobalFunctions.h"

#include <cmath>
#include <string>

#include "core/CoreMath.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeXMLObject.h"
#include "core/sdoactions/NumberText.h"
#include "core/sdoactions/NumericStrings.h"

namespace {

enum GlobalFunction : int32_t {
    kEscape = 0,
    kUnescape = 1,
    kParseInt = 2,
    kParseFloat = 3,
    kTrace = 4,
    kXmlEscape = 5,
};

enum Conversion : int32_t {
    kToStringValue = 0,
    kToNumberValue = 1,
    kToBooleanValue = 2,
    kToObjectValue = 3,
    kRadixToString = 4,
};

constexpr int32_t kUpperCase = 0;
constexpr int32_t kLowerCase = 1;
constexpr int32_t kUtf8Version = 6;
constexpr uint32_t kDecimalRadix = 10;
constexpr uint32_t kMinRadix = 2;
constexpr uint32_t kMaxRadix = 36;

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Escape(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (IsAsciiAlnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The system code page is UTF-8 here, so the code-page conversions around escape and unescape
// change nothing; the switch only decides whether multi-byte sequences are copied whole.
std::string Unescape(const std::string& text, int32_t version, bool codePage) {
    std::string out(text.size() + 1, '\0');
    char* write = out.data();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) p = CorePlayer::DecodeURLChar(p, end, &write, version, codePage, false, false, false);
    out.resize(static_cast<size_t>(write - out.data()));
    return out;
}

bool HasHexPrefix(const std::string& text, size_t at) {
    return text.size() >= at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

double ParseInt(ActionInterpreter* in, const std::string& text, const NativeCallInfo* call) {
    bool negative = false;
    const size_t digits = static_cast<size_t>(SkipSign(text.c_str(), &negative) - text.c_str());
    if (call->argc >= 2) {
        const uint32_t radix = AtomToUInt32(in, call->args[1]);
        // The third character counts from the start, so a signed hexadecimal text gives NaN.
        return ParseIntegerInRadix(text.c_str() + (HasHexPrefix(text, digits) ? 2 : 0),
                                   radix > kMaxRadix ? 0 : static_cast<int>(radix));
    }
    if (IsHexNumberString(text.c_str())) return ParseIntegerInRadix(text.c_str() + 2, 16);
    return ParseIntegerInRadix(text.c_str(), IsOctalNumberString(text.c_str()) ? 8 : static_cast<int>(kDecimalRadix));
}

}  // namespace

bool LegacyUsesCodepage(ActionInterpreter* in) {
    ScriptAtom system = in->GetMember(ScriptAtom::FromObjectPtr(in->Global()), "System");
    if (!system.IsObject()) return false;
    return in->ToBoolean(in->GetMember(system, "useCodepage"));
}

void GlobalFunctionsDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->argc < 1) return;
    const std::string text = in->ToString(call->args[0]);
    switch (call->methodId) {
    case kEscape: call->result = in->NewString(Escape(text)); return;
    case kUnescape:
        call->result =
            in->NewString(Unescape(text, in->Version(), in->Version() >= kUtf8Version && LegacyUsesCodepage(in)));
        return;
    case kParseInt: call->result = in->NewNumber(ParseInt(in, text, call)); return;
    case kParseFloat: {
        double value = 0;
        call->result = in->NewNumber(ReadDecimalNumber(text.c_str(), &value) != nullptr ? value : GetNaN());
        return;
    }
    case kTrace: return;
    case kXmlEscape: call->result = in->NewString(XMLEscapeText(text)); return;
    default: return;
    }
}

void ConversionDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId == kRadixToString) {
        const double value = in->ToNumber(call->thisAtom);
        const uint32_t radix = call->argc > 0 ? AtomToUInt32(in, call->args[0]) : kDecimalRadix;
        std::string text;
        if (radix >= kMinRadix && radix <= kMaxRadix && radix != kDecimalRadix && std::isfinite(value) &&
            std::fabs(value) < 9.2e18 &&
            IntToStringRadix(static_cast<int64_t>(value), static_cast<int32_t>(radix), &text)) {
            call->result = in->NewString(text);
        } else {
            call->result = in->NewString(NumberToString(value));
        }
        return;
    }
    if (call->argc != 1) return;
    const ScriptAtom value = call->args[0];
    switch (call->methodId) {
    case kToStringValue: call->result = in->NewString(in->ToString(value)); return;
    case kToNumberValue: call->result = in->NewNumber(in->ToNumber(value)); return;
    case kToBooleanValue: call->result = ScriptAtom::FromBoolean(in->ToBoolean(value)); return;
    case kToObjectValue: {
        if (value.IsObject() || value.IsClip()) {
            call->result = value;
            return;
        }
        if (value.IsUndefined() || value.IsNull()) return;
        ScriptObject* wrapper = in->ToObject(value);
        if (wrapper != nullptr) call->result = ScriptAtom::FromObjectPtr(wrapper);
        return;
    }
    default: return;
    }
}

void CaseDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId != kUpperCase && call->methodId != kLowerCase) return;
    std::string text = in->ToString(call->thisAtom);
    // Only ASCII letters change: bytes of multi-byte sequences are all 0x80 or above.
    for (char& c : text) {
        if (call->methodId == kUpperCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (call->methodId == kLowerCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    call->result = in->NewString(text);
}

void UpdateAfterEventDispatchProc(ActionInterpreter* in, NativeCallInfo*) {
    if (in->Player() != nullptr) in->Player()->updateAfterEventRequested = true;
}

void ActionContextDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    call->result = ScriptAtom::FromBoolean(in->BuildingGlobalObject());
}
