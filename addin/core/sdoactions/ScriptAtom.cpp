#include "core/sdoactions/ScriptAtom.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/CorePlayer.h"
#include "core/EnterSecurityContext.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sdoactions/ScriptObjectHandle.h"
#include "vm/memory/AsanPoison.h"

ScriptHeap::~ScriptHeap() {
    // The engine ends with its player: the contexts objects were made in may be gone already, so
    // the records left go without entering any, and the player is not touched.
    for (ScriptObject* o : m_objects) delete o;
    m_strings.ForEachLive([](void* slot) { static_cast<ScriptString*>(slot)->~ScriptString(); });
}

ScriptAtom ScriptHeap::FromNumber(double d) {
    int32_t i = INT32_MIN;
    if (d >= -2147483648.0 && d < 2147483648.0) i = static_cast<int32_t>(d);
    int32_t j = static_cast<int32_t>(static_cast<uint32_t>(i) << 3) >> 3;
    if (static_cast<double>(j) == d) return ScriptAtom::FromInlineInt(j);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Doubles of few significant bits end in zeros: the product's top bits mix them all.
    RecentNumber& recent = m_recentNumbers[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kRecentNumberBits)];
    if (recent.cell == nullptr || recent.bits != bits) {
        double* cell = new (m_cells.Take()) double(d);
        Made(sizeof(double));
        recent = {bits, cell};
    }
    return ScriptAtom::FromWord(reinterpret_cast<uint64_t>(recent.cell) | 1u);
}

ScriptAtom ScriptHeap::NewString(std::string text) {
    Made(kStringSlot + text.size());
    ScriptString* s = new (m_strings.Take()) ScriptString{std::move(text), nullptr};
    return ScriptAtom::FromString(s, false);
}

// Lower-case already, so its own twin; its own name too, so nothing ever writes to it.
const ScriptString ScriptHeap::kProtoName{"__proto__", &kProtoName, &kProtoName};

const ScriptString* ScriptHeap::Intern(const std::string& text) {
    auto found = m_nameTable.find(text);
    if (found != m_nameTable.end()) return found->second;
    m_names.push_back(ScriptString{text, nullptr});
    ScriptString* s = &m_names.back();
    m_nameTable.emplace(text, s);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s->fold = lower == text ? s : Intern(lower);
    return s;
}

ScriptObject* ScriptHeap::Adopt(ScriptObject* object) {
    if (m_player != nullptr) object->m_context = m_player->GetCurrentContext();
    m_objects.push_back(object);
    ++m_made;
    m_objectBytes += sizeof(ScriptObject);
    // Objects made count towards the next collection: calls make them without end.
    m_sinceCollection += sizeof(ScriptObject);
    return object;
}

void ScriptHeap::MakeScriptOnly(ScriptObject* o) {
    if (o == nullptr || o->m_scriptOnly) return;
    o->m_scriptOnly = true;
    ++m_scriptOnlyCount;
}

void ScriptHeap::Keep(ScriptAtom a) {
    if (a.Tag() == ScriptAtom::kObject) a.GetObject()->m_scriptOnly = false;
    // Code that keeps a clip reference keeps the handle its object owns.
    if (a.Tag() == ScriptAtom::kMovieClip && a.GetClip() != nullptr && a.GetClip()->Object() != nullptr)
        a.GetClip()->Object()->m_scriptOnly = false;
}

void ScriptHeap::MarkClip(const ScriptObjectHandle* clip) {
    if (clip != nullptr) Mark(clip->Object());
}

void ScriptHeap::Mark(ScriptObject* o) {
    if (o == nullptr || !o->m_scriptOnly || o->m_marked) return;
    o->m_marked = true;
    m_grey.push_back(o);
}

// Reads foreign words (a thread's stack with its sanitizer redzones): nothing here is checked.
ZVM_NO_ASAN void ScriptHeap::MarkWords(const void* from, const void* to) {
    if (m_scriptOnlyCount != 0 && m_scriptOnlyAddresses.empty())
        for (ScriptObject* o : m_objects) {
            if (!o->m_scriptOnly) continue;
            m_scriptOnlyAddresses.insert(reinterpret_cast<uintptr_t>(o));
            if (o->m_clip != nullptr) m_scriptOnlyClips.emplace(reinterpret_cast<uintptr_t>(o->m_clip), o);
        }
    auto at = (reinterpret_cast<uintptr_t>(from) + sizeof(uintptr_t) - 1) & ~(sizeof(uintptr_t) - 1);
    const auto end = reinterpret_cast<uintptr_t>(to);
    for (; at + sizeof(uintptr_t) <= end; at += sizeof(uintptr_t)) {
        const uintptr_t word = *reinterpret_cast<const volatile uintptr_t*>(at);
        m_cells.Mark(word);
        m_strings.Mark(word);
        if (!m_scriptOnlyAddresses.empty()) {
            const auto found = m_scriptOnlyAddresses.find(word & ~uintptr_t{7});
            if (found != m_scriptOnlyAddresses.end()) Mark(reinterpret_cast<ScriptObject*>(*found));
            const auto clip = m_scriptOnlyClips.find(word & ~uintptr_t{7});
            if (clip != m_scriptOnlyClips.end()) Mark(clip->second);
        }
    }
}

void ScriptHeap::MarkHeld(const ScriptObject* o) {
    Mark(o->CachedProto());
    for (ScriptObjectIterator it(o); const ScriptVariable* v = it.Next();) {
        Mark(v->value);
        Mark(v->getter);
        Mark(v->setter);
    }
    Mark(o->Interfaces());
    Mark(o->Primitive());
    Mark(o->m_elements);
    if (const ScriptWatchTable* watches = o->WatchTable())
        watches->ForEach([this](const ScriptWatch& watch) {
            Mark(watch.callback);
            Mark(watch.userData);
        });
    if (o->m_code != nullptr) {
        Mark(o->m_code->pool);
        for (const ScriptScopeEntry* s = o->m_code->scope.get(); s != nullptr; s = s->Next()) Mark(s->Object());
    }
    if (o->NativeData() != nullptr) o->NativeData()->MarkValues(*this);
}

void ScriptHeap::MarkObjects() {
    for (const ScriptObject* o : m_objects)
        if (!o->m_scriptOnly) MarkHeld(o);
    while (!m_grey.empty()) {
        const ScriptObject* o = m_grey.back();
        m_grey.pop_back();
        MarkHeld(o);
    }
}

void ScriptHeap::Free(ScriptObject* o) {
    if (m_player == nullptr || o->NativeData() == nullptr) {
        delete o;
        return;
    }
    // Contexts live as long as the player's table, so the one the object was made in is still
    // there; the collecting code's own context comes back afterwards.
    if (o->m_context != nullptr) {
        EnterSecurityContext enter(m_player, o->m_context);
        delete o;
        return;
    }
    // Made outside any code's context: the record acts in nobody's name, least of all the
    // collecting code's. Destructors do not throw, so the contexts come back after it.
    SecurityContext* current = m_player->GetCurrentContext();
    SecurityContext* acting = m_player->GetActingContext();
    m_player->SetCurrentContext(nullptr);
    m_player->SetActingContext(nullptr);
    delete o;
    m_player->SetCurrentContext(current);
    m_player->SetActingContext(acting);
}

void ScriptHeap::Sweep() {
    m_grey.clear();
    m_scriptOnlyAddresses.clear();
    m_scriptOnlyClips.clear();
    size_t kept = 0;
    size_t scriptOnly = 0;
    for (ScriptObject* o : m_objects) {
        if (o->m_scriptOnly && !o->m_marked) {
            Free(o);
            m_objectBytes -= sizeof(ScriptObject);
            continue;
        }
        if (o->m_scriptOnly) ++scriptOnly;
        o->m_marked = false;
        m_objects[kept++] = o;
    }
    m_objects.resize(kept);
    m_keptByCollection = kept;
    m_scriptOnlyCount = scriptOnly;
    m_cells.Sweep([](void*) {});
    m_strings.Sweep([](void* slot) { static_cast<ScriptString*>(slot)->~ScriptString(); });
    for (RecentNumber& recent : m_recentNumbers)
        if (recent.cell != nullptr && m_cells.Find(reinterpret_cast<uintptr_t>(recent.cell)) == nullptr) recent = {};
    size_t bytes = m_cells.LiveCount() * sizeof(double);
    m_strings.ForEachLive(
        [&bytes](void* slot) { bytes += kStringSlot + static_cast<ScriptString*>(slot)->text.size(); });
    m_valueBytes = bytes;
    m_sinceCollection = 0;
    m_extraBytesAtCollection = t_extraBytes;
    m_collectAfter = std::max(m_minCollect, bytes);
    ++m_collections;
}
