#pragma once
// Script regular expressions: CompiledRegExp holds one compiled PCRE2 pattern (shared by the
// engine's cache and by copies), RegExpObject a pattern's source, flags and lastIndex with the
// match operations that RegExp and the String pattern methods use, RegExpClass the class object.
// Patterns compile and match on UTF-8 copies; positions that script sees are UTF-16 indices.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/memory/RCObject.h"

class ArrayObject;
class RegExpText;
struct RegexMatch;
struct RegexPattern;

class CompiledRegExp : public zvm::RCObject {
public:
    CompiledRegExp();
    ~CompiledRegExp() override;
    RegexPattern* pattern() const { return m_pattern; }

private:
    // Owned; released with the holder.
    RegexPattern* m_pattern;
};

class RegExpObject : public ZvmObject {
public:
    // Compile option bits (the library's values).
    static constexpr int32_t kUtf = 0x80000;
    static constexpr int32_t kCaseless = 0x8;
    static constexpr int32_t kMultiline = 0x401;
    static constexpr int32_t kDotAll = 0x20;
    static constexpr int32_t kExtended = 0x80;
    // Matching never re-checks the UTF-8 it made itself.
    static constexpr uint32_t kNoUtfCheck = 0x40000000;
    // A name-table entry with a group number at or past this fails the exec.
    static constexpr int32_t kMaxNamedGroup = 49;

    // source: the pattern text as given; flags: the flags text, or null to read them from a
    // trailing "/flags" of the source.
    RegExpObject(VTable* vtable, ZvmObject* delegate, String* source, String* flags);
    // A copy sharing the compiled pattern; lastIndex 0.
    RegExpObject(VTable* vtable, ZvmObject* delegate, const RegExpObject* other);
    ~RegExpObject() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    String* source() const { return m_source; }
    bool global() const { return m_global; }
    bool ignoreCase() const { return (m_options & kCaseless) != 0; }
    bool multiline() const { return (m_options & kMultiline) != 0; }
    bool dotall() const { return (m_options & kDotAll) != 0; }
    bool extended() const { return (m_options & kExtended) != 0; }
    int32_t lastIndex() const { return m_lastIndex; }
    void setLastIndex(int32_t index) { m_lastIndex = index; }
    bool hasNamedGroups() const { return m_hasNamedGroups; }
    int32_t options() const { return m_options; }
    // "/source/" and the flag letters g, i, m, s, x that are on.
    String* toString() override;

    // The result Array of a match (or null), lastIndex moved when global.
    Atom exec(String* subject);
    bool test(String* subject) { return !atomIsNull(exec(subject)); }

    // The core match from byte `start` of the UTF-8 form: the result count (highest set group
    // + 1), or a negative number for none. The offsets are in `match`.
    int32_t execAt(const char* utf8, int32_t length, int32_t start, RegexMatch* match) const;

    // The String pattern methods' operations.
    Atom match(String* subject);
    int32_t search(String* subject);
    ArrayObject* split(String* subject, uint32_t limit);
    String* replaceWithString(String* subject, String* replacement);
    String* replaceWithFunction(String* subject, ZvmObject* function);

private:
    void compile(String* flags);
    // The Array of a match of n groups at the indexer's text; adds index, input and names.
    Atom matchArray(String* subject, RegExpText* text, const RegexMatch* match, int32_t count);

// clang-format off
#define REGEXP_OBJECT_FIELDS(F)                       \
    F(zvm::RCMember<String>, m_source)                \
    F(zvm::RCMember<CompiledRegExp>, m_compiled)      \
    F(int32_t, m_lastIndex)                           \
    F(int32_t, m_options)                             \
    F(bool, m_global)                                 \
    F(bool, m_hasNamedGroups)                         \
    F(RegexPattern*, m_pattern)
    REGEXP_OBJECT_FIELDS(ZVM_GC_DECLARE_FIELD)
};
// clang-format on

class RegExpClass : public ClassClosure {
public:
    explicit RegExpClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    // The RegExp of a pattern text and flags text (null: read from the source).
    RegExpObject* newRegExp(String* source, String* flags);
    // Whether the value is a RegExp object.
    static RegExpObject* asRegExp(Toplevel* toplevel, Atom value);

    // (pattern, flags): a copy of a RegExp pattern (TypeError 1100 with flags), else a new one.
    Atom construct(int32_t argc, Atom* argv) override;
    // RegExp(r) with no flags gives r itself; anything else constructs.
    Atom call(int32_t argc, Atom* argv) override;
};
