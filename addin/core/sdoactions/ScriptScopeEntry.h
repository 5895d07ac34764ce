#pragma once

#include <cstdint>

class ScriptObject;

// One link of a scope chain: the objects a name is looked up on, innermost first. with blocks
// and catch blocks put their object in front for the bytes of their block; a call puts its
// activation in front of the chain the function closed over. Lists share their tails: a
// function keeps the chain it was defined in by its head. Entries are counted; the collector
// marks the objects of every list a frame or a function holds.
class ScriptScopeEntry {
public:
    // At most this many entries: a with block that would make more is skipped.
    static constexpr int32_t kMaxEntries = 16;

    // A counted reference to a list's head; null is the empty list.
    class Ref {
    public:
        Ref() = default;
        Ref(const Ref& other) : m_entry(other.m_entry) { Retain(m_entry); }
        Ref(Ref&& other) noexcept : m_entry(other.m_entry) { other.m_entry = nullptr; }
        Ref& operator=(Ref other) noexcept {
            ScriptScopeEntry* old = m_entry;
            m_entry = other.m_entry;
            other.m_entry = old;
            return *this;
        }
        ~Ref() { Release(m_entry); }
        const ScriptScopeEntry* get() const { return m_entry; }
        const ScriptScopeEntry* operator->() const { return m_entry; }
        explicit operator bool() const { return m_entry != nullptr; }
        bool operator==(const Ref& other) const { return m_entry == other.m_entry; }

    private:
        friend class ScriptScopeEntry;
        explicit Ref(ScriptScopeEntry* adopted) : m_entry(adopted) {}
        ScriptScopeEntry* m_entry = nullptr;
    };

    ScriptScopeEntry(const ScriptScopeEntry&) = delete;
    ScriptScopeEntry& operator=(const ScriptScopeEntry&) = delete;

    // A new head for the object covering the code from start to end (both included; 0 and 0: an
    // entry of no block), or the list itself when it already holds kMaxEntries.
    static Ref Push(ScriptObject* object, const Ref& list, int32_t start, int32_t end);
    // A call's activation in front of its closure: never refused, as the body's locals live there.
    static Ref Enter(ScriptObject* object, const Ref& list);
    // The first entry that still applies at the position: entries of blocks that do not cover it
    // are passed over and marked passed, so that a closure holding one never prunes it again by
    // positions of other code. An entry of no block stops the walk.
    static Ref Prune(const Ref& list, int32_t position);
    // The list without its head, which is marked passed: a block left by a throw or a return. A
    // head of no block stays.
    static Ref Pop(const Ref& list);
    // The object of the first entry whose object is a movie clip on the display (not the hidden
    // library movie's level), or null.
    static ScriptObject* FindMovieClip(const ScriptScopeEntry* list);
    // The list with the entry that is count-th from the outer end holding another object; entries
    // in front of it are copied, so lists that share it keep theirs.
    static Ref Replace(const Ref& list, int32_t count, ScriptObject* object);
    // The entry count-th from the outer end (1: the outermost), or null.
    static const ScriptScopeEntry* At(const ScriptScopeEntry* list, int32_t count);

    ScriptObject* Object() const { return m_object; }
    const ScriptScopeEntry* Next() const { return m_next; }
    // Entries from this one to the outer end.
    int32_t Count() const { return m_count; }
    int32_t Start() const { return m_start; }
    int32_t End() const { return m_end; }

private:
    ScriptScopeEntry(ScriptObject* object, ScriptScopeEntry* next, int32_t start, int32_t end);
    // An entry holds a counted reference to its object for as long as it lives: lists that share
    // it may still look names up there.
    ~ScriptScopeEntry();
    static Ref Link(ScriptObject* object, const Ref& list, int32_t start, int32_t end);
    static void Retain(ScriptScopeEntry* entry) {
        if (entry != nullptr) ++entry->m_refs;
    }
    // Frees the entries no list holds any more, outward without recursion: chains of closures
    // defined in deep recursion grow long.
    static void Release(ScriptScopeEntry* entry);

    ScriptObject* m_object;
    ScriptScopeEntry* m_next;  // counted
    int32_t m_start;
    int32_t m_end;
    int32_t m_count;
    uint32_t m_refs = 1;
};
