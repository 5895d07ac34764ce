#include "vm/core/builtins/RegExpObject.h"

#include <string>

#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/RegExpText.h"
#include "vm/regex/RegexPattern.h"
#include "vm/regex/RegexStackGuard.h"

namespace {

void noteRegexOverflow(void* flag) { *static_cast<bool*>(flag) = true; }

constexpr int32_t kConstructFromRegExpWithFlags = 1100;

// The highest group that took part, plus one.
int32_t resultCount(const RegexMatch* match, int32_t pairs) {
    int32_t n = pairs;
    while (n > 1 && match->offsets[2 * (n - 1)] == PCRE2_UNSET) --n;
    return n;
}

bool groupSet(const RegexMatch* match, int32_t group) { return match->offsets[2 * group] != PCRE2_UNSET; }

int32_t groupStart(const RegexMatch* match, int32_t group) { return static_cast<int32_t>(match->offsets[2 * group]); }

int32_t groupEnd(const RegexMatch* match, int32_t group) { return static_cast<int32_t>(match->offsets[2 * group + 1]); }

String* groupText(ZvmCore* core, const RegExpText& text, const RegexMatch* match, int32_t group) {
    if (!groupSet(match, group)) return core->emptyString();
    return core->newStringUTF8(text.bytes() + groupStart(match, group),
                               groupEnd(match, group) - groupStart(match, group));
}

// The working state of one replace or split, off the native stack so that a script error thrown
// by a replacement function cannot leak it.
struct ReplaceWork {
    explicit ReplaceWork(String* subject) : text(subject) {}
    RegExpText text;
    RegexMatch match;
    std::string out;
};

}  // namespace

CompiledRegExp::CompiledRegExp() : m_pattern(new RegexPattern()) {}

CompiledRegExp::~CompiledRegExp() {
    delete m_pattern;
    m_pattern = nullptr;
}

RegExpObject::RegExpObject(VTable* vtable, ZvmObject* delegate, String* source, String* flags)
    : ZvmObject(vtable, delegate), m_lastIndex(0), m_options(kUtf), m_global(false), m_hasNamedGroups(false),
      m_pattern(nullptr) {
    m_source = source;
    RegExpCache& cache = core()->regexpCache();
    if (!cache.contains(source, flags)) {
        bool slashes = flags == nullptr;
        int32_t unescapedSlashes = 0;
        int32_t flagsFrom = -1;
        const int32_t n = source->length();
        for (int32_t i = 0; i < n; ++i) {
            const char16_t c = source->charAt(i);
            if (c == 0) break;
            if (c == '(' && i + 3 < n && source->charAt(i + 1) == '?' && source->charAt(i + 2) == 'P' &&
                source->charAt(i + 3) == '<') {
                m_hasNamedGroups = true;
            }
            if (slashes && c == '/' && (i == 0 || source->charAt(i - 1) != '\\') && ++unescapedSlashes == 2) {
                flagsFrom = i + 1;
                break;
            }
        }
        if (flagsFrom >= 0) flags = source->substring(flagsFrom, n);
        if (flags != nullptr) {
            for (int32_t i = 0; i < flags->length(); ++i) {
                switch (flags->charAt(i)) {
                case 'g': m_global = true; break;
                case 'i': m_options |= kCaseless; break;
                case 'm': m_options |= kMultiline; break;
                case 's': m_options |= kDotAll; break;
                case 'x': m_options |= kExtended; break;
                default: break;
                }
            }
        }
        if (flagsFrom >= 0) flags = nullptr;
    }
    compile(flags);
}

RegExpObject::RegExpObject(VTable* vtable, ZvmObject* delegate, const RegExpObject* other)
    : ZvmObject(vtable, delegate), m_lastIndex(0), m_options(other->m_options), m_global(other->m_global),
      m_hasNamedGroups(other->m_hasNamedGroups), m_pattern(other->m_pattern) {
    m_source = other->m_source;
    m_compiled = other->m_compiled;
}

RegExpObject::~RegExpObject() {
    m_source = nullptr;
    m_compiled = nullptr;
    m_pattern = nullptr;
}

bool RegExpObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    REGEXP_OBJECT_FIELDS(ZVM_GC_TRACE_FIELD)
    return false;
}

void RegExpObject::compile(String* flags) {
    ZvmCore* c = core();
    RegExpCache& cache = c->regexpCache();
    bool found = false;
    RegExpCacheEntry& entry = cache.lookup(&found, m_source, flags);
    if (found) {
        m_options = static_cast<int32_t>(entry.options);
        m_global = entry.global != 0;
        m_hasNamedGroups = entry.namedGroups != 0;
        m_compiled = static_cast<CompiledRegExp*>(entry.compiled);
        m_pattern = m_compiled->pattern();
        return;
    }
    auto* holder = new (c->gc()) CompiledRegExp();
    m_compiled = holder;
    m_pattern = holder->pattern();
    // The library stops a compilation that nests below the engine's stack limit; the overflow is
    // raised once the text buffer is gone.
    bool overflow = false;
    {
        StringUtf8Buffer utf8(m_source);
        const RegexStackGuard previous = setRegexStackGuard(
            {reinterpret_cast<const void*>(c->configuredStackLimit()), &noteRegexOverflow, &overflow});
        // A pattern that does not compile never matches: pcre_exec refuses code it does not have.
        if (RegexPattern::createContexts(m_pattern)) {
            pcre_compile(m_pattern, utf8.c_str(), utf8.length(), static_cast<uint32_t>(m_options), nullptr, nullptr,
                         nullptr);
        }
        setRegexStackGuard(previous);
    }
    if (overflow) c->stackOverflow(toplevel());
    if (!cache.disabled()) {
        entry.fill(m_source, flags, holder);
        entry.options = static_cast<uint32_t>(m_options);
        entry.global = m_global ? 1 : 0;
        entry.namedGroups = m_hasNamedGroups ? 1 : 0;
    }
}

String* RegExpObject::toString() {
    std::string tail = "/";
    if (m_global) tail += 'g';
    if (ignoreCase()) tail += 'i';
    if (multiline()) tail += 'm';
    if (dotall()) tail += 's';
    if (extended()) tail += 'x';
    ZvmCore* c = core();
    String* head = c->concatStrings(c->newConstantString("/"), m_source);
    return c->concatStrings(head, c->newStringUTF8(tail.data(), static_cast<int32_t>(tail.size())));
}

int32_t RegExpObject::execAt(const char* utf8, int32_t length, int32_t start, RegexMatch* match) const {
    if (m_pattern == nullptr || start < 0 || start > length) return -1;
    const int rc = pcre_exec(m_pattern, utf8, length, start, kNoUtfCheck, match);
    return rc < 0 ? -1 : resultCount(match, rc);
}

Atom RegExpObject::matchArray(String* subject, RegExpText* text, const RegexMatch* match, int32_t count) {
    ZvmCore* c = core();
    Toplevel* top = toplevel();
    // A name past the groups the result can hold fails the whole exec.
    uint32_t names = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    if (m_hasNamedGroups) {
        RegexPattern::info(m_pattern, PCRE2_INFO_NAMECOUNT, &names);
        RegexPattern::info(m_pattern, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
        RegexPattern::info(m_pattern, PCRE2_INFO_NAMETABLE, &table);
        for (uint32_t i = 0; i < names; ++i) {
            const PCRE2_SPTR e = table + i * entrySize;
            if (((e[0] << 8) | e[1]) >= kMaxNamedGroup) return kNullAtom;
        }
    }
    ArrayObject* result = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), nullptr, 0);
    for (int32_t g = 0; g < count; ++g) {
        result->set(static_cast<uint32_t>(g),
                    groupSet(match, g) ? groupText(c, *text, match, g)->toAtom() : kUndefinedAtom);
    }
    result->setAtomProperty(c->internConstantString("index")->toAtom(),
                            ZvmCore::intToAtom(text->unitIndex(groupStart(match, 0))));
    result->setAtomProperty(c->internConstantString("input")->toAtom(), subject->toAtom());
    for (uint32_t i = 0; i < names; ++i) {
        const PCRE2_SPTR e = table + i * entrySize;
        const int32_t group = (e[0] << 8) | e[1];
        String* name = c->internStringUTF8(reinterpret_cast<const char*>(e + 2));
        Atom value = group < count ? groupText(c, *text, match, group)->toAtom() : c->emptyString()->toAtom();
        result->setAtomProperty(name->toAtom(), value);
    }
    return result->toAtom();
}

Atom RegExpObject::exec(String* subject) {
    ZvmCore* c = core();
    if (subject == nullptr) subject = c->newConstantString("null");
    RegExpText text(subject);
    RegexMatch match;
    const int32_t start = m_global ? text.byteOffset(m_lastIndex) : 0;
    const int32_t count = start < 0 ? -1 : execAt(text.bytes(), text.length(), start, &match);
    Atom result = count < 0 ? kNullAtom : matchArray(subject, &text, &match, count);
    if (m_global) m_lastIndex = atomIsNull(result) ? 0 : text.unitIndex(groupEnd(&match, 0));
    return result;
}

Atom RegExpObject::match(String* subject) {
    if (!m_global) return exec(subject);
    ZvmCore* c = core();
    if (subject == nullptr) subject = c->newConstantString("null");
    ArrayObject* result = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), nullptr, 0);
    RegExpText text(subject);
    RegexMatch match;
    const int32_t saved = m_lastIndex;
    m_lastIndex = 0;
    for (;;) {
        const int32_t last = m_lastIndex;
        const int32_t count = execAt(text.bytes(), text.length(), text.byteOffset(m_lastIndex), &match);
        m_lastIndex = count < 0 ? 0 : text.unitIndex(groupEnd(&match, 0));
        if (count < 0 || m_lastIndex == last) break;
        result->push(groupText(c, text, &match, 0)->toAtom());
    }
    if (m_lastIndex == saved) ++m_lastIndex;
    return result->toAtom();
}

int32_t RegExpObject::search(String* subject) {
    if (subject == nullptr) subject = core()->newConstantString("null");
    RegExpText text(subject);
    RegexMatch match;
    if (execAt(text.bytes(), text.length(), 0, &match) < 0) return -1;
    return text.unitIndex(groupStart(&match, 0));
}

ArrayObject* RegExpObject::split(String* subject, uint32_t limit) {
    ZvmCore* c = core();
    ArrayObject* out = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), nullptr, 0);
    RegExpText text(subject);
    RegexMatch match;
    const bool emptySource = m_source->length() == 0;
    int32_t p = 0;
    auto piece = [&](int32_t from, int32_t to) {
        out->push(c->newStringUTF8(text.bytes() + from, to - from)->toAtom());
    };
    int32_t count = execAt(text.bytes(), text.length(), 0, &match);
    while (count >= 0) {
        int32_t start = groupStart(&match, 0), end = groupEnd(&match, 0);
        if (start == end) {
            if (!emptySource) break;
            // Each character of the subject becomes an element.
            if (start >= text.length()) break;
            end = start + text.characterLength(start);
            start = end;
        }
        piece(p, start);
        if (out->length() >= limit) return out;
        for (int32_t g = 1; g < count; ++g) {
            out->push(groupSet(&match, g) ? groupText(c, text, &match, g)->toAtom() : kUndefinedAtom);
            if (out->length() >= limit) return out;
        }
        p = end;
        count = execAt(text.bytes(), text.length(), p, &match);
    }
    if (out->length() < limit && p <= text.length()) piece(p, text.length());
    return out;
}

namespace {

// Appends the replacement text for one match, its $ forms read left to right.
void appendSubstitution(std::string& out, const std::string& r, const RegExpText& text, const RegexMatch* match,
                        int32_t count) {
    const char* s = text.bytes();
    for (size_t i = 0; i < r.size() && r[i] != 0; ++i) {
        const char ch = r[i];
        if (ch != '$' || i + 1 >= r.size()) {
            out += ch;
            continue;
        }
        const char next = r[i + 1];
        if (next == '$') {
            out += '$';
            ++i;
        } else if (next == '&') {
            out.append(s + groupStart(match, 0), static_cast<size_t>(groupEnd(match, 0) - groupStart(match, 0)));
            ++i;
        } else if (next == '`') {
            out.append(s, static_cast<size_t>(groupStart(match, 0)));
            ++i;
        } else if (next == '\'') {
            out.append(s + groupEnd(match, 0), static_cast<size_t>(text.length() - groupEnd(match, 0)));
            ++i;
        } else if (next >= '0' && next <= '9') {
            int32_t g = next - '0';
            size_t digits = 1;
            if (i + 2 < r.size() && r[i + 2] >= '0' && r[i + 2] <= '9' && g * 10 + (r[i + 2] - '0') < count) {
                g = g * 10 + (r[i + 2] - '0');
                digits = 2;
            }
            if (g > 0 && g < count) {
                if (groupSet(match, g)) {
                    out.append(s + groupStart(match, g),
                               static_cast<size_t>(groupEnd(match, g) - groupStart(match, g)));
                }
                i += digits;
            } else {
                out += '$';
            }
        } else {
            out += '$';
        }
    }
}

}  // namespace

String* RegExpObject::replaceWithString(String* subject, String* replacement) {
    ZvmCore* c = core();
    // ToString of the arguments happened before; nothing below throws a script error.
    ReplaceWork work(subject);
    std::string r;
    {
        StringUtf8Buffer utf8(replacement);
        r.assign(utf8.c_str(), static_cast<size_t>(utf8.length()));
    }
    const RegExpText& text = work.text;
    int32_t p = 0;
    while (p <= text.length()) {
        const int32_t count = execAt(text.bytes(), text.length(), p, &work.match);
        if (count < 0) break;
        const int32_t start = groupStart(&work.match, 0), end = groupEnd(&work.match, 0);
        work.out.append(text.bytes() + p, static_cast<size_t>(start - p));
        appendSubstitution(work.out, r, text, &work.match, count);
        p = end;
        if (start == end) {
            if (!m_global) break;
            // Step a whole character, so the next match starts on a character boundary.
            const int32_t step = p < text.length() ? text.characterLength(p) : 1;
            if (p < text.length()) work.out.append(text.bytes() + p, static_cast<size_t>(step));
            p += step;
        }
        if (!m_global) break;
    }
    if (p < text.length()) work.out.append(text.bytes() + p, static_cast<size_t>(text.length() - p));
    return c->newStringUTF8(work.out.data(), static_cast<int32_t>(work.out.size()));
}

namespace {

// One call of the replacement function for the match; its result's text is appended.
void callReplacer(ZvmCore* c, ZvmObject* function, String* subject, ReplaceWork* work, int32_t count) {
    const RegExpText& text = work->text;
    const int32_t argc = count + 2;
    // argv[0] the receiver (undefined), then the match, the groups, the position and the subject.
    // Collected and scanned, so the group strings live through the call.
    auto* argv = static_cast<Atom*>(
        c->gc()->alloc(sizeof(Atom) * static_cast<size_t>(argc + 1), zvm::kGCZero | zvm::kGCContainsPointers));
    argv[0] = kUndefinedAtom;
    for (int32_t g = 0; g < count; ++g) argv[g + 1] = groupText(c, text, &work->match, g)->toAtom();
    argv[count + 1] = ZvmCore::intToAtom(text.unitIndex(groupStart(&work->match, 0)));
    argv[count + 2] = subject->toAtom();
    String* value = c->string(function->call(argc, argv));
    StringUtf8Buffer utf8(value);
    work->out.append(utf8.c_str(), static_cast<size_t>(utf8.length()));
}

}  // namespace

String* RegExpObject::replaceWithFunction(String* subject, ZvmObject* function) {
    ZvmCore* c = core();
    auto* work = new ReplaceWork(subject);
    ExceptionFrame frame;
    frame.beginTry(c);
    if (setjmp(frame.jumpBuffer) != 0) {
        frame.beginCatch();
        delete work;
        c->throwException(c->pendingException());
    }
    const RegExpText& text = work->text;
    int32_t p = 0;
    // No match is tried at the very end of the subject.
    while (p < text.length()) {
        const int32_t count = execAt(text.bytes(), text.length(), p, &work->match);
        if (count < 0) break;
        const int32_t start = groupStart(&work->match, 0), end = groupEnd(&work->match, 0);
        work->out.append(text.bytes() + p, static_cast<size_t>(start - p));
        callReplacer(c, function, subject, work, count);
        p = end;
        if (start == end) {
            if (!m_global) break;
            const int32_t step = p < text.length() ? text.characterLength(p) : 1;
            if (p < text.length()) work->out.append(text.bytes() + p, static_cast<size_t>(step));
            p += step;
        }
        if (!m_global) break;
    }
    frame.endTry();
    if (p < text.length()) work->out.append(text.bytes() + p, static_cast<size_t>(text.length() - p));
    String* result = c->newStringUTF8(work->out.data(), static_cast<int32_t>(work->out.size()));
    delete work;
    return result;
}

// ---- The class.

RegExpClass::RegExpClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    // The prototype is itself a RegExp that matches the empty string.
    ZvmCore* c = core();
    ZvmObject* objectPrototype =
        toplevel()->objectClass() != nullptr ? toplevel()->objectClass()->prototypePtr() : nullptr;
    VTable* iv = ivtable();
    // The arguments first: no collection may meet the allocated, unbuilt object.
    String* source = c->newConstantString("(?:)");
    String* flags = c->emptyString();
    void* memory = allocateFor(c->gc(), sizeof(RegExpObject), iv->traits());
    setPrototype(::new (memory) RegExpObject(iv, objectPrototype, source, flags));
}

ClassClosure* RegExpClass::create(VTable* cvtable) { return createNative<RegExpClass>(cvtable); }

ZvmObject* RegExpClass::createInstanceProc(ClassClosure* cls) {
    return static_cast<RegExpClass*>(cls)->newRegExp(cls->core()->emptyString(), nullptr);
}

RegExpObject* RegExpClass::newRegExp(String* source, String* flags) {
    VTable* iv = ivtable();
    void* memory = allocateFor(core()->gc(), sizeof(RegExpObject), iv->traits());
    return ::new (memory) RegExpObject(iv, prototypePtr(), source, flags);
}

RegExpObject* ZvmCore::newRegExp(RegExpClass* regexpClass, String* pattern, String* flags) {
    return regexpClass->newRegExp(pattern, flags);
}

RegExpObject* RegExpClass::asRegExp(Toplevel* toplevel, Atom value) {
    ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kRegExpClassIndex);
    if (cls == nullptr || atomKind(value) != kObjectType || atomIsNull(value) || !cls->isInstance(value))
        return nullptr;
    return static_cast<RegExpObject*>(atomPtr(value));
}

Atom RegExpClass::construct(int32_t argc, Atom* argv) {
    ZvmCore* c = core();
    const Atom pattern = argc > 0 ? argv[1] : kUndefinedAtom;
    const Atom flags = argc > 1 ? argv[2] : kUndefinedAtom;
    RegExpObject* made;
    if (RegExpObject* other = asRegExp(toplevel(), pattern)) {
        if (flags != kUndefinedAtom) toplevel()->throwTypeError(kConstructFromRegExpWithFlags, nullptr);
        VTable* iv = ivtable();
        void* memory = allocateFor(c->gc(), sizeof(RegExpObject), iv->traits());
        made = ::new (memory) RegExpObject(iv, prototypePtr(), other);
    } else {
        String* source = pattern == kUndefinedAtom ? c->emptyString() : c->string(pattern);
        String* flagsText = flags == kUndefinedAtom ? nullptr : c->string(flags);
        made = newRegExp(source, flagsText);
    }
    argv[0] = made->toAtom();
    return argv[0];
}

Atom RegExpClass::call(int32_t argc, Atom* argv) {
    if (argc > 0 && (argc == 1 || argv[2] == kUndefinedAtom) && asRegExp(toplevel(), argv[1]) != nullptr)
        return argv[1];
    return construct(argc, argv);
}
