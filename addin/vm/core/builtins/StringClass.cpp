#include "vm/core/builtins/StringClass.h"

#include <algorithm>

#include "vm/memory/GC.h"

#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/RegExpObject.h"

namespace {

// Codes of one call converted on the stack up to this many.
constexpr int32_t kUnitsOnStack = 64;

char16_t unitOf(int32_t code) { return static_cast<char16_t>(code & 0xFFFF); }

ArrayObject* newArray(Toplevel* toplevel) {
    return ArrayClass::newArray(toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), nullptr, 0);
}

// A pattern that is no RegExp is compiled from its text, with no flags (so "/a/g" is a pattern).
RegExpObject* patternOf(Toplevel* toplevel, Atom pattern) {
    if (RegExpObject* r = RegExpClass::asRegExp(toplevel, pattern)) return r;
    auto* cls = static_cast<RegExpClass*>(toplevel->getBuiltinClass(Toplevel::kRegExpClassIndex));
    ZvmCore* c = toplevel->core();
    return c->newRegExp(cls, c->string(pattern), c->emptyString());
}

ZvmObject* functionOf(Toplevel* toplevel, Atom value) {
    ClassClosure* function = toplevel->functionClass();
    if (function == nullptr || atomKind(value) != kObjectType || atomIsNull(value) || !function->isInstance(value)) {
        return nullptr;
    }
    return static_cast<ZvmObject*>(atomPtr(value));
}

}  // namespace

StringClass::StringClass(VTable* cvtable) : ClassClosure(cvtable) {
    toplevel()->setStringClass(this);
    createPrototypeObject();
}

ClassClosure* StringClass::create(VTable* cvtable) { return createNative<StringClass>(cvtable); }

Atom StringClass::construct(int32_t argc, Atom* argv) {
    ZvmCore* c = core();
    return argc == 0 ? c->emptyString()->toAtom() : c->string(argv[1])->toAtom();
}

String* StringClass::fromCharCode(ZvmCore* core, const Atom* args, int32_t count) {
    // A code's conversion may run script that throws past this frame: the units live on the stack
    // or on the collector's heap, never in an object whose destructor would be skipped.
    char16_t onStack[kUnitsOnStack] = {};
    count = std::max(count, 0);
    zvm::GC* gc = core->gc();
    auto* units = count <= kUnitsOnStack
                      ? onStack
                      : static_cast<char16_t*>(gc->alloc(sizeof(char16_t) * static_cast<size_t>(count), 0));
    for (int32_t i = 0; i < count; ++i) units[i] = unitOf(core->integer(args[i]));
    String* text = core->newStringUTF16(units, count);
    if (units != onStack) gc->free(units);
    return text;
}

Atom StringClass::_match(Toplevel* toplevel, String* subject, Atom pattern) {
    return patternOf(toplevel, pattern)->match(subject);
}

int32_t StringClass::_search(Toplevel* toplevel, String* subject, Atom pattern) {
    return patternOf(toplevel, pattern)->search(subject);
}

String* StringClass::_replace(Toplevel* toplevel, String* subject, Atom pattern, Atom replacement) {
    ZvmCore* c = toplevel->core();
    ZvmObject* function = functionOf(toplevel, replacement);
    String* text = function == nullptr ? c->string(replacement) : nullptr;
    if (RegExpObject* r = RegExpClass::asRegExp(toplevel, pattern)) {
        return function != nullptr ? r->replaceWithFunction(subject, function) : r->replaceWithString(subject, text);
    }
    String* needle = c->string(pattern);
    const int32_t at = subject->indexOf(needle, 0);
    if (at < 0) return subject;
    if (function != nullptr) {
        Atom argv[4] = {kUndefinedAtom, needle->toAtom(), ZvmCore::intToAtom(at), subject->toAtom()};
        text = c->string(function->call(3, argv));
    }
    String* head = c->concatStrings(subject->substring(0, at), text);
    return c->concatStrings(head, subject->substring(at + needle->length(), subject->length()));
}

Atom StringClass::_split(Toplevel* toplevel, String* subject, Atom delimiter, uint32_t limit) {
    ZvmCore* c = toplevel->core();
    ArrayObject* out = newArray(toplevel);
    if (limit == 0) return out->toAtom();
    if (subject->length() == 0) {
        out->push(subject->toAtom());
        return out->toAtom();
    }
    if (RegExpObject* r = RegExpClass::asRegExp(toplevel, delimiter)) return r->split(subject, limit)->toAtom();
    String* d = c->string(delimiter);
    const int32_t n = subject->length();
    if (d->length() == 0) {
        for (int32_t i = 0; i < n && out->length() < limit; ++i) out->push(subject->substring(i, i + 1)->toAtom());
        return out->toAtom();
    }
    int32_t b = 0;
    while (b <= n && (limit == kNoLimit || out->length() < limit)) {
        int32_t at = subject->indexOf(d, b);
        if (at < 0) at = n;
        out->push(subject->substring(b, at)->toAtom());
        b = at + d->length();
    }
    return out->toAtom();
}

uint32_t StringClass::splitLimit(ZvmCore* core, Atom limit) {
    if (atomIsNull(limit) || limit == kUndefinedAtom) return kNoLimit;
    return ZvmCore::doubleToUint32(core->number(limit));
}
