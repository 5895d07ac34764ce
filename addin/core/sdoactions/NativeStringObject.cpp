#include "core/sdoactions/NativeStringObject.h"

#include <algorithm>
#include <cmath>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/NativeArrayObject.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/splay/ScriptThread.h"
#include "vm/casemap/CaseMapping.h"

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
    kFromCharCode,
};

// Content of this version and later: charCodeAt of the empty string is NaN, fromCharCode makes
// UTF-16 text, and split follows its current rules.
constexpr int32_t kUnicodeStringVersion = 6;
constexpr uint16_t kLengthFlags = kVarDontEnum | kVarDontDelete;
constexpr char16_t kFirstNonAscii = 128;
constexpr uint32_t kByteLimit = 256;

bool Given(const NativeCallInfo* call, int32_t i) { return i < call->argc && !call->args[i].IsUndefined(); }

bool IsObjectOtherThanString(ScriptAtom a) {
    return a.IsClip() || (a.IsObject() && a.GetObject()->m_type != kObjectStringObject);
}

// The text of the receiver: a String object's value or the receiver converted.
std::u16string Receiver(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptAtom self = call->thisAtom;
    if (self.IsObject() && self.GetObject()->m_type == kObjectStringObject)
        return ToUtf16(in->ToString(self.GetObject()->Primitive()));
    return ToUtf16(in->ToString(self));
}

// An integer argument: its ToUInt32 conversion read as signed, or the fallback when absent.
int32_t IntArg(ActionInterpreter* in, NativeCallInfo* call, int32_t i, int32_t fallback) {
    return i < call->argc ? in->ToInt32(call->args[i]) : fallback;
}

int32_t SliceClamp(int32_t v, int32_t length) {
    return static_cast<int32_t>(ClampBound(v, static_cast<uint32_t>(length)));
}

// ASCII letters by table; the other units through the script VM's case mapping.
char16_t UpperUnit(char16_t c) {
    if (c >= kFirstNonAscii) return ToUpperCaseUnit(c);
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}
char16_t LowerUnit(char16_t c) {
    if (c >= kFirstNonAscii) return ToLowerCaseUnit(c);
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// A construct call may make String objects only of fresh plain objects (or re-initialise one);
// objects of a shared object's data, or that carry native state, stay what they are.
bool MayBecomeString(const ScriptObject* o) {
    if (o->m_type == kObjectSharedObjectData || o->HasSharedObjectLinks()) return false;
    if (o->m_type == kObjectStringObject) return true;
    return o->m_type == kObjectPlain && o->NativeData() == nullptr && o->NativeDestructor() == nullptr &&
           !o->m_isFunction;
}

void Construct(ActionInterpreter* in, NativeCallInfo* call) {
    const std::string text = call->argc > 0 ? in->ToString(call->args[0]) : "";
    if (!call->construct) {
        call->result = in->NewString(text);
        return;
    }
    call->result = call->thisAtom;
    if (!call->thisAtom.IsObject()) return;
    ScriptObject* o = call->thisAtom.GetObject();
    if (!MayBecomeString(o)) return;
    o->SetPrimitive(in->NewString(text));
    o->m_type = kObjectStringObject;
    o->SetVariable(in->Heap().LengthName(), in->Heap().FromInt(StringLength16(text)), kLengthFlags);
}

void FromCharCodes(ActionInterpreter* in, NativeCallInfo* call) {
    std::u16string units;
    for (int32_t i = 0; i < call->argc; ++i) units.push_back(static_cast<char16_t>(in->ToInt32(call->args[i])));
    if (in->Version() >= kUnicodeStringVersion) {
        units.resize(std::min(units.size(), units.find(u'\0')));
        call->result = in->NewString(FromUtf16(units));
        return;
    }
    // Older content's bytes are text of the platform's code page; the first 0 byte ends it.
    std::string bytes;
    for (char16_t u : units) {
        if (u >= kByteLimit) bytes.push_back(static_cast<char>(u >> 8));
        bytes.push_back(static_cast<char>(u & 0xFF));
    }
    ScriptAtom made;
    made.FromCString(in, bytes.c_str(), in->Version());
    call->result = made;
}

// indexOf and lastIndexOf: the first position tested whose units equal the search, or -1.
double Find(ActionInterpreter* in, NativeCallInfo* call, const std::u16string& s) {
    const std::u16string what = ToUtf16(in->ToString(call->args[0]));
    const int64_t last = static_cast<int64_t>(s.size()) - static_cast<int64_t>(what.size());
    auto matches = [&](int64_t at) { return s.compare(static_cast<size_t>(at), what.size(), what) == 0; };
    if (call->methodId == kIndexOf) {
        for (int64_t at = std::max(0, Given(call, 1) ? IntArg(in, call, 1, 0) : 0); at <= last; ++at)
            if (matches(at)) return static_cast<double>(at);
    } else {
        for (int64_t at = std::min<int64_t>(Given(call, 1) ? IntArg(in, call, 1, 0) : last, last); at >= 0; --at)
            if (matches(at)) return static_cast<double>(at);
    }
    return -1;
}

void Split(ActionInterpreter* in, NativeCallInfo* call, const std::u16string& s) {
    ScriptObject* out = in->NewArray();
    call->result = ScriptAtom::FromObjectPtr(out);
    const int32_t limit = Given(call, 1) ? IntArg(in, call, 1, 0) : INT32_MAX;
    int32_t count = 0;
    // Every element passes the limit first: a limit of 0 or below leaves the Array empty.
    auto add = [&](size_t from, size_t to) {
        if (count >= limit) return false;
        out->AppendElement(in, in->NewString(FromUtf16(s.substr(from, to - from))));
        ++count;
        return true;
    };
    const size_t n = s.size();
    const ScriptThread* timeline = in->CallingTimeline();
    if (timeline != nullptr && timeline->GetScriptPlayer() != nullptr && in->Version() < kUnicodeStringVersion) {
        // Older movies cut only where one unit equals the whole separator.
        const std::u16string sep = Given(call, 0) ? ToUtf16(in->ToString(call->args[0])) : u",";
        if (sep.empty()) {
            add(0, n);
            return;
        }
        size_t from = 0;
        for (size_t at = 0; at < n; ++at)
            if (sep.size() == 1 && s[at] == sep[0]) {
                if (!add(from, at)) return;
                from = at + 1;
            }
        add(from, n);
        return;
    }
    if (!Given(call, 0)) {
        add(0, n);
        return;
    }
    const std::u16string sep = ToUtf16(in->ToString(call->args[0]));
    if (n == 0) {
        if (!sep.empty()) add(0, 0);
        return;
    }
    if (sep.empty()) {
        for (size_t at = 0; at < n; ++at)
            if (!add(at, at + 1)) return;
        return;
    }
    size_t from = 0;
    for (size_t at = 0; at < n;) {
        if (s.compare(at, sep.size(), sep) != 0) {
            ++at;
            continue;
        }
        if (!add(from, at)) return;
        at += sep.size();
        from = at;
    }
    add(from, n);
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
    switch (call->methodId) {
    case kStringConstructor: Construct(in, call); return;
    case kFromCharCode: FromCharCodes(in, call); return;
    case kSplit: Split(in, call, Receiver(in, call)); return;
    default: break;
    }
    std::u16string s = Receiver(in, call);
    const int32_t n = static_cast<int32_t>(s.size());
    auto sub = [&](int32_t a, int32_t b) {
        return in->NewString(FromUtf16(s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a))));
    };
    const bool noArguments = call->argc == 0;
    switch (call->methodId) {
    case kValueOf: call->result = in->NewString(FromUtf16(s)); break;
    case kToString:
        if (!IsObjectOtherThanString(call->thisAtom)) call->result = in->NewString(FromUtf16(s));
        break;
    case kToUpperCase:
    case kToLowerCase:
        for (char16_t& c : s) c = call->methodId == kToUpperCase ? UpperUnit(c) : LowerUnit(c);
        call->result = in->NewString(FromUtf16(s));
        break;
    case kCharAt: {
        const int32_t i = IntArg(in, call, 0, 0);
        call->result = i >= 0 && i < n ? sub(i, i + 1) : in->NewString("");
        break;
    }
    case kCharCodeAt: {
        const int32_t i = IntArg(in, call, 0, 0);
        if (i >= 0 && n == 0)
            call->result = in->NewNumber(in->Version() < kUnicodeStringVersion ? 0.0 : std::nan(""));
        else
            call->result = in->NewNumber(i >= 0 && i < n ? s[static_cast<size_t>(i)] : std::nan(""));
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
    case kLastIndexOf:
        if (!noArguments) call->result = in->NewNumber(Find(in, call, s));
        break;
    case kSlice: {
        if (noArguments) break;
        const int32_t a = SliceClamp(IntArg(in, call, 0, 0), n);
        const int32_t b = std::max(a, SliceClamp(Given(call, 1) ? IntArg(in, call, 1, n) : n, n));
        call->result = sub(a, b);
        break;
    }
    case kSubstring: {
        if (noArguments) break;
        int32_t a = std::max(0, IntArg(in, call, 0, 0));
        int32_t b = std::clamp(IntArg(in, call, 1, n), 0, n);
        if (a >= n) a = b = 0;
        if (b < a) std::swap(a, b);
        call->result = sub(a, b);
        break;
    }
    case kSubstr: {
        if (noArguments) break;
        int32_t a = IntArg(in, call, 0, 0);
        if (a < 0) a = std::max(0, n + a);
        // Both ends are 32-bit; their sum is clamped before it is read as one.
        const int64_t end = int64_t{a} + IntArg(in, call, 1, n);
        a = SliceClamp(a, n);
        const int32_t b = std::max(a, SliceClamp(static_cast<int32_t>(std::clamp<int64_t>(end, -n, n)), n));
        call->result = sub(a, b);
        break;
    }
    default: break;
    }
}
