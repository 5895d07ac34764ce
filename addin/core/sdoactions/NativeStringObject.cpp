#include "core/sdoactions/NativeStringObject.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeArrayObject.h"

namespace {

enum StringMethod : int32_t {
    kValueOf = 1,
    kToString,
    kToUpperCase,
    kToLowerCase,
    kCharAt,
    kCharCodeAt,
    kConcat,
    kIndexOf,
    kLastIndexOf,
    kSlice,
    kSubstring,
    kSplit,
    kSubstr,
    kFromCharCode = 100,
};

// The text of the receiver: a String object's value or the receiver converted.
std::u16string Receiver(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptAtom self = call->thisAtom;
    if (self.IsObject() && self.GetObject()->m_type == kObjectString)
        return ToUtf16(in->ToString(self.GetObject()->Primitive()));
    return ToUtf16(in->ToString(self));
}

int32_t IntArg(ActionInterpreter* in, NativeCallInfo* call, int32_t i, int32_t fallback) {
    if (i >= call->argc) return fallback;
    double d = in->ToNumber(call->args[i]);
    if (std::isnan(d)) return 0;
    return static_cast<int32_t>(std::max(-2147483648.0, std::min(2147483647.0, std::trunc(d))));
}

}  // namespace

std::u16string ToUtf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            ++i;
        } else {
            cp = n == 1 ? c : c & (0x7F >> n);
            bool ok = true;
            for (size_t k = 1; k < n; ++k) {
                uint8_t d = static_cast<uint8_t>(s[i + k]);
                ok = ok && (d >> 6) == 2;
                cp = (cp << 6) | (d & 0x3F);
            }
            if (!ok) cp = 0xFFFD, n = 1;
            i += n;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string FromUtf16(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        out += CharFromCode(cp);
    }
    return out;
}

std::string CharFromCode(uint32_t cp) {
    std::string out;
    if (cp == 0) return out;
    if (cp < 0x80)
        out.push_back(static_cast<char>(cp));
    else if (cp < 0x800)
        out += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000)
        out += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x110000)
        out += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    return out;
}

int32_t StringLength16(const std::string& s) { return static_cast<int32_t>(ToUtf16(s).size()); }

std::string StringExtract16(const std::string& s, int32_t index, int32_t count) {
    std::u16string u = ToUtf16(s);
    int32_t n = static_cast<int32_t>(u.size());
    if (index < 0) index = 0;
    if (index >= n) return "";
    if (count < 0 || count > n - index) count = n - index;
    return FromUtf16(u.substr(static_cast<size_t>(index), static_cast<size_t>(count)));
}

int32_t FirstCharCode(const std::string& s) {
    std::u16string u = ToUtf16(s);
    return u.empty() ? 0 : u[0];
}

void InstallStringMethods(ActionInterpreter* in, ScriptObject* constructor, ScriptObject* prototype) {
    in->SetMethods(prototype,
                   "valueOf,toString,toUpperCase,toLowerCase,charAt,charCodeAt,concat,indexOf,lastIndexOf,slice,"
                   "substring,split,substr",
                   &StringDispatchProc, kValueOf);
    in->SetMethods(constructor, "fromCharCode", &StringDispatchProc, kFromCharCode);
}

void StringPrepareArguments(ActionInterpreter* in, NativeCallInfo* call) {
    auto toString = [&](int32_t i) {
        if (i < call->argc && call->args[i].IsObject()) call->args[i] = in->NewString(in->ToString(call->args[i]));
    };
    auto toNumber = [&](int32_t i) {
        if (i < call->argc) CoerceObjectToNumber(in, &call->args[i]);
    };
    switch (call->methodId) {
    case kStringConstructor: toString(0); break;
    case kCharAt:
    case kCharCodeAt: toNumber(0); break;
    case kConcat:
        for (int32_t i = 0; i < call->argc; ++i) toString(i);
        break;
    case kIndexOf:
    case kLastIndexOf:
    case kSplit:
        toString(0);
        toNumber(1);
        break;
    case kSlice:
    case kSubstring:
    case kSubstr:
        toNumber(0);
        toNumber(1);
        break;
    case kFromCharCode:
        for (int32_t i = 0; i < call->argc; ++i) toNumber(i);
        break;
    default: break;
    }
}

void StringDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    StringPrepareArguments(in, call);
    if (call->methodId == kStringConstructor) {
        std::string text = call->argc > 0 ? in->ToString(call->args[0]) : "";
        if (call->construct && call->thisAtom.IsObject()) {
            ScriptObject* o = call->thisAtom.GetObject();
            o->m_type = kObjectString;
            o->SetPrimitive(in->NewString(text));
            call->result = call->thisAtom;
        } else {
            call->result = in->NewString(text);
        }
        return;
    }
    if (call->methodId == kFromCharCode) {
        std::u16string u;
        for (int32_t i = 0; i < call->argc; ++i) u.push_back(static_cast<char16_t>(in->ToInt32(call->args[i])));
        call->result = in->NewString(FromUtf16(u));
        return;
    }
    std::u16string s = Receiver(in, call);
    int32_t n = static_cast<int32_t>(s.size());
    auto sub = [&](int32_t a, int32_t b) {
        return in->NewString(FromUtf16(s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a))));
    };
    switch (call->methodId) {
    case kValueOf:
    case kToString: call->result = in->NewString(FromUtf16(s)); break;
    case kToUpperCase:
    case kToLowerCase:
        for (char16_t& c : s)
            if (c < 128) c = static_cast<char16_t>(call->methodId == kToUpperCase ? std::toupper(c) : std::tolower(c));
        call->result = in->NewString(FromUtf16(s));
        break;
    case kCharAt: {
        int32_t i = IntArg(in, call, 0, 0);
        call->result = i >= 0 && i < n ? sub(i, i + 1) : in->NewString("");
        break;
    }
    case kCharCodeAt: {
        int32_t i = IntArg(in, call, 0, 0);
        call->result = i >= 0 && i < n ? in->NewNumber(s[static_cast<size_t>(i)]) : in->NewNumber(std::nan(""));
        break;
    }
    case kConcat: {
        // A text past the longest string stops the scripts and leaves the result undefined.
        std::string out = FromUtf16(s);
        for (int32_t i = 0; i < call->argc; ++i)
            if (!in->AppendText(&out, in->ToString(call->args[i]))) return;
        call->result = in->NewString(std::move(out));
        break;
    }
    case kIndexOf:
    case kLastIndexOf: {
        if (call->argc == 0) {
            call->result = in->NewNumber(-1);
            break;
        }
        std::u16string what = ToUtf16(in->ToString(call->args[0]));
        size_t r;
        if (call->methodId == kIndexOf) {
            int32_t from = std::max(0, IntArg(in, call, 1, 0));
            r = from > n ? std::u16string::npos : s.find(what, static_cast<size_t>(from));
        } else {
            int32_t from = IntArg(in, call, 1, n);
            r = from < 0 ? std::u16string::npos : s.rfind(what, static_cast<size_t>(from));
        }
        call->result = in->NewNumber(r == std::u16string::npos ? -1 : static_cast<double>(r));
        break;
    }
    case kSlice: {
        auto rel = [&](int32_t i) { return i < 0 ? std::max(0, n + i) : std::min(i, n); };
        int32_t a = rel(IntArg(in, call, 0, 0)), b = rel(IntArg(in, call, 1, n));
        call->result = a < b ? sub(a, b) : in->NewString("");
        break;
    }
    case kSubstring: {
        int32_t a = std::clamp(IntArg(in, call, 0, 0), 0, n), b = std::clamp(IntArg(in, call, 1, n), 0, n);
        if (a > b) std::swap(a, b);
        call->result = sub(a, b);
        break;
    }
    case kSubstr: {
        int32_t a = IntArg(in, call, 0, 0);
        if (a < 0) a = std::max(0, n + a);
        a = std::min(a, n);
        int32_t len = std::clamp(IntArg(in, call, 1, n - a), 0, n - a);
        call->result = sub(a, a + len);
        break;
    }
    case kSplit: {
        ScriptObject* out = in->NewArray();
        call->result = ScriptAtom::FromObjectPtr(out);
        if (call->argc == 0 || call->args[0].IsUndefined()) {
            out->AppendElement(in, in->NewString(FromUtf16(s)));
            break;
        }
        int32_t limit = call->argc > 1 && !call->args[1].IsUndefined() ? IntArg(in, call, 1, 0) : kArrayMaxLength;
        std::u16string sep = ToUtf16(in->ToString(call->args[0]));
        if (sep.empty()) {
            for (int32_t i = 0; i < n && i < limit; ++i) out->AppendElement(in, sub(i, i + 1));
            break;
        }
        size_t at = 0;
        for (int32_t parts = 0; parts < limit; ++parts) {
            size_t hit = s.find(sep, at);
            if (hit == std::u16string::npos) {
                out->AppendElement(in, sub(static_cast<int32_t>(at), n));
                break;
            }
            out->AppendElement(in, sub(static_cast<int32_t>(at), static_cast<int32_t>(hit)));
            at = hit + sep.size();
        }
        break;
    }
    default: break;
    }
}
