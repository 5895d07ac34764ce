#include "core/sdoactions/ScriptScopeEntry.h"

#include "core/CorePlayer/CorePlayer.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"

ScriptScopeEntry::ScriptScopeEntry(ScriptObject* object, ScriptScopeEntry* next, int32_t start, int32_t end)
    : m_object(object), m_next(next), m_start(start), m_end(end), m_count(next != nullptr ? next->m_count + 1 : 1) {
    Retain(next);
    if (m_object != nullptr) m_object->Reference();
}

ScriptScopeEntry::~ScriptScopeEntry() {
    if (m_object != nullptr) m_object->Release();
}

void ScriptScopeEntry::Release(ScriptScopeEntry* entry) {
    while (entry != nullptr && --entry->m_refs == 0) {
        ScriptScopeEntry* next = entry->m_next;
        delete entry;
        entry = next;
    }
}

ScriptScopeEntry::Ref ScriptScopeEntry::Link(ScriptObject* object, const Ref& list, int32_t start, int32_t end) {
    return Ref(new ScriptScopeEntry(object, list.m_entry, start, end));
}

ScriptScopeEntry::Ref ScriptScopeEntry::Push(ScriptObject* object, const Ref& list, int32_t start, int32_t end) {
    if (object == nullptr || (list && list->m_count >= kMaxEntries)) return list;
    return Link(object, list, start, end);
}

ScriptScopeEntry::Ref ScriptScopeEntry::Enter(ScriptObject* object, const Ref& list) {
    return Link(object, list, 0, 0);
}

ScriptScopeEntry::Ref ScriptScopeEntry::Prune(const Ref& list, int32_t position) {
    ScriptScopeEntry* e = list.m_entry;
    while (e != nullptr && e->m_start != 0 && !(e->m_start <= position && position <= e->m_end)) {
        e->m_start = 0;
        e = e->m_next;
    }
    Retain(e);
    return Ref(e);
}

ScriptScopeEntry::Ref ScriptScopeEntry::Pop(const Ref& list) {
    ScriptScopeEntry* e = list.m_entry;
    if (e == nullptr || e->m_start == 0) return list;
    e->m_start = 0;
    Retain(e->m_next);
    return Ref(e->m_next);
}

ScriptObject* ScriptScopeEntry::FindMovieClip(const ScriptScopeEntry* list) {
    const int32_t libraryDepth = CorePlayer::LevelDepth(CorePlayer::kGlobalLevel);
    for (const ScriptScopeEntry* e = list; e != nullptr; e = e->m_next) {
        const ScriptObjectHandle* handle = e->m_object->m_clip;
        ScriptThread* clip = handle != nullptr ? handle->Live() : nullptr;
        const SObject* shown = clip != nullptr ? clip->RootObject() : nullptr;
        if (shown != nullptr && shown->m_depth != libraryDepth) return e->m_object;
    }
    return nullptr;
}

const ScriptScopeEntry* ScriptScopeEntry::At(const ScriptScopeEntry* list, int32_t count) {
    for (const ScriptScopeEntry* e = list; e != nullptr; e = e->m_next)
        if (e->m_count == count) return e;
    return nullptr;
}

ScriptScopeEntry::Ref ScriptScopeEntry::Replace(const Ref& list, int32_t count, ScriptObject* object) {
    const ScriptScopeEntry* at = At(list.get(), count);
    if (at == nullptr || at->m_object == object) return list;
    // The entries in front of it, outermost last, are at most kMaxEntries plus the calls' fronts.
    const ScriptScopeEntry* front[kMaxEntries * 2];
    int32_t fronts = 0;
    for (const ScriptScopeEntry* e = list.get(); e != at; e = e->m_next) {
        if (fronts == kMaxEntries * 2) return list;
        front[fronts++] = e;
    }
    Retain(at->m_next);
    const Ref tail(at->m_next);
    Ref head = Link(object, tail, at->m_start, at->m_end);
    while (fronts > 0) {
        const ScriptScopeEntry* e = front[--fronts];
        head = Link(e->m_object, head, e->m_start, e->m_end);
    }
    return head;
}
