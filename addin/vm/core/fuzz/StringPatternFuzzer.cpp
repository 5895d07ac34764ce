// The String pattern natives on any pattern, subject and replacement: match, search, split and
// replace (on a RegExp of the flags the input gives, and on the pattern as plain text) return and
// never read outside the subject; a search position lies inside it.
#include <cstdint>
#include <cstring>

#include "FuzzCore.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/RegExpObject.h"
#include "vm/core/builtins/StringClass.h"

namespace {

constexpr size_t kHeader = 4;
constexpr size_t kMaxInput = 1024;

// A string of the bytes as UTF-8, or as UTF-16 units (so lone surrogates come in).
String* textOf(ZvmCore* core, const uint8_t* data, size_t size, bool units) {
    if (!units) return core->newStringUTF8(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    char16_t wide[kMaxInput / 2];
    const size_t count = size / 2;
    std::memcpy(wide, data, count * 2);
    return core->newStringUTF16(wide, static_cast<int32_t>(count));
}

}  // namespace

// Input: flags byte (bits 0-4: g i m s x; bit 5: subject as UTF-16; bit 6: pattern as UTF-16),
// pattern length, replacement length, split limit, then pattern, replacement and subject.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader || size > kMaxInput) return 0;
    const uint8_t bits = data[0];
    size_t patternLength = data[1], replacementLength = data[2];
    const uint32_t limit = data[3] == 0xFF ? StringClass::kNoLimit : data[3];
    const uint8_t* rest = data + kHeader;
    size_t left = size - kHeader;
    if (patternLength > left) patternLength = left;
    left -= patternLength;
    if (replacementLength > left) replacementLength = left;
    left -= replacementLength;
    withFuzzToplevel([&](FuzzWorld& fuzz) {
        TestZvmCore* core = fuzz.core;
        Toplevel* top = fuzz.world.toplevel;
        String* pattern = textOf(core, rest, patternLength, (bits & 0x40) != 0);
        fuzz.spare[0] = pattern;
        String* replacement = textOf(core, rest + patternLength, replacementLength, false);
        fuzz.spare[1] = replacement;
        String* subject = textOf(core, rest + patternLength + replacementLength, left, (bits & 0x20) != 0);
        fuzz.spare[2] = subject;
        char flagText[6];
        int32_t n = 0;
        for (int32_t i = 0; i < 5; ++i) {
            if ((bits >> i) & 1) flagText[n++] = "gimsx"[i];
        }
        String* flags = core->newStringLatin1(flagText, n);
        fuzz.spare[3] = flags;
        auto* cls = static_cast<RegExpClass*>(top->getBuiltinClass(Toplevel::kRegExpClassIndex));
        RegExpObject* r = cls->newRegExp(pattern, flags);
        fuzz.spare[4] = r;
        for (Atom p : {r->toAtom(), pattern->toAtom()}) {
            StringClass::_match(top, subject, p);
            const int32_t at = StringClass::_search(top, subject, p);
            if (at < -1 || at > subject->length()) __builtin_trap();
            StringClass::_split(top, subject, p, limit);
            if (StringClass::_replace(top, subject, p, replacement->toAtom()) == nullptr) __builtin_trap();
        }
        r->exec(subject);
    });
    return 0;
}
