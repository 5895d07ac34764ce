#include "core/sdoactions/ScriptAtom.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ScriptAtomBox.h"
#include "core/sdoactions/ScriptNativeRecord.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sdoactions/ScriptObjectHandle.h"
#include "vm/memory/AsanPoison.h"

ScriptHeap::~ScriptHeap() {
    // The engine ends with its player: the contexts objects were made in may be gone already, so
    // the records left go without entering any, and the player is not touched. Objects name each
    // other: none counts any more before the first goes.
    for (ScriptAtomBox* box : m_boxes) box->StopCounting();
    for (ScriptObject* o : m_objects) o->StopCounting();
    for (ScriptNativeRecord* r : m_records) r->StopCounting();
    for (ScriptObject* o : m_objects) o->ReleaseCounted();
    for (ScriptNativeRecord* r : m_records) r->ReleaseCounted();
    for (ScriptObject* o : m_objects) delete o;
    for (ScriptAtomBox* box : m_boxes) delete box;
    for (ScriptNativeRecord* r : m_records) delete r;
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

ScriptAtom ScriptHeap::NewString(std::string text, bool legacyEncoded) {
    Made(kStringSlot + text.size());
    ScriptString* s = new (m_strings.Take()) ScriptString{std::move(text), nullptr};
    s->legacyEncoded = legacyEncoded;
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
    if (uint32_t index = 0; CanonicalIndexOf(text, &index)) s->index = index;
    return s;
}

const ScriptString* ScriptHeap::IndexName(uint32_t index) {
    if (index >= kCachedIndexNames || index >= 2 * m_indexNames.size() + kIndexNameReach)
        return Intern(std::to_string(index));
    if (index >= m_indexNames.size()) m_indexNames.resize(std::min<size_t>(size_t{index} * 2 + 16, kCachedIndexNames));
    const ScriptString*& name = m_indexNames[index];
    if (name == nullptr) name = Intern(std::to_string(index));
    return name;
}

ScriptObject* ScriptHeap::Adopt(ScriptObject* object) {
    if (m_player != nullptr) object->m_context = m_player->GetCurrentContext();
    // Old content's objects never go by counting alone.
    int32_t version = kUncountedVersion + 1;
    if (m_version != nullptr)
        version = *m_version;
    else if (object->m_context != nullptr)
        version = object->m_context->movieVersion;
    object->ScriptCounted::Adopt(&m_zeroCount, version <= kUncountedVersion);
    m_objects.push_back(object);
    ++m_made;
    m_objectBytes += sizeof(ScriptObject);
    // Objects made count towards the next collection: calls make them without end.
    m_sinceCollection += sizeof(ScriptObject);
    return object;
}

ScriptAtomBox* ScriptHeap::NewBox() {
    auto* box = new ScriptAtomBox;
    // Counted from the start, with no reference: it waits in the table until a slot holds it.
    box->Adopt(&m_zeroCount, false);
    m_boxes.push_back(box);
    m_boxAddresses.insert(reinterpret_cast<uintptr_t>(box));
    ++m_made;
    m_objectBytes += sizeof(ScriptAtomBox);
    m_sinceCollection += sizeof(ScriptAtomBox);
    return box;
}

ScriptNativeRecord::ScriptNativeRecord(ScriptHeap& heap, size_t bytes) { heap.AdoptRecord(this, bytes); }

void ScriptHeap::AdoptRecord(ScriptNativeRecord* record, size_t bytes) {
    // Counted, in no table: only a collection frees it.
    record->ScriptCounted::Adopt(nullptr, true);
    record->m_bytes = bytes;
    m_records.push_back(record);
    m_recordAddresses.insert(reinterpret_cast<uintptr_t>(record));
    ++m_made;
    m_objectBytes += bytes;
    m_sinceCollection += bytes;
}

void ScriptHeap::MarkRecord(const ScriptNativeRecord* record) {
    if (record == nullptr || record->m_marked || m_marking == Marking::kReap) return;
    const_cast<ScriptNativeRecord*>(record)->m_marked = true;
    m_greyRecords.push_back(record);
}

ScriptAtom ScriptHeap::MarkBox(ScriptAtomBox* box) {
    box->marked = true;
    Mark(box->name);
    return box->value;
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
    if (m_marking == Marking::kCheck) m_reachedBy.emplace(o, m_holder);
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
        if (m_marking == Marking::kCollect) {
            m_cells.Mark(word);
            m_strings.Mark(word);
        }
        m_strings.Mark(word);
        if (!m_boxAddresses.empty())
            if (const auto box = m_boxAddresses.find(word & ~uintptr_t{7}); box != m_boxAddresses.end())
                Mark(ScriptAtom::FromWord(*box | ScriptAtom::kBoundTag));
        if (!m_recordAddresses.empty())
            if (const auto record = m_recordAddresses.find(word); record != m_recordAddresses.end())
                MarkRecord(reinterpret_cast<const ScriptNativeRecord*>(*record));
        if (!m_scriptOnlyAddresses.empty()) {
            const auto found = m_scriptOnlyAddresses.find(word & ~uintptr_t{7});
            if (found != m_scriptOnlyAddresses.end()) Mark(reinterpret_cast<ScriptObject*>(*found));
            const auto clip = m_scriptOnlyClips.find(word & ~uintptr_t{7});
            if (clip != m_scriptOnlyClips.end()) Mark(clip->second);
        }
    }
}

ZVM_NO_ASAN void ScriptHeap::CopyWords(const void* from, const void* to, std::vector<uintptr_t>* words) {
    auto at = (reinterpret_cast<uintptr_t>(from) + sizeof(uintptr_t) - 1) & ~(sizeof(uintptr_t) - 1);
    const auto end = reinterpret_cast<uintptr_t>(to);
    words->clear();
    if (end > at) words->reserve((end - at) / sizeof(uintptr_t));
    for (; at + sizeof(uintptr_t) <= end; at += sizeof(uintptr_t))
        words->push_back(uintptr_t{*reinterpret_cast<const volatile uintptr_t*>(at)});
}

void ScriptHeap::MarkHeld(const ScriptObject* o) {
    // What the object counts, then what it holds uncounted.
    Mark(o->CachedProto());
    for (ScriptObjectIterator it(o); const ScriptVariable* v = it.Next();) Mark(v->Stored());
    Mark(o->Interfaces());
    if (o->m_code != nullptr)
        for (const ScriptScopeEntry* s = o->m_code->scope.get(); s != nullptr; s = s->Next()) Mark(s->Object());
    MarkUncounted(o);
}

void ScriptHeap::MarkObjects() {
    for (const ScriptObject* o : m_objects)
        if (!o->m_scriptOnly) {
            m_holder = o;
            MarkHeld(o);
        }
    // Records and objects name each other: both lists drain before marking ends.
    while (!m_grey.empty() || !m_greyRecords.empty()) {
        if (!m_grey.empty()) {
            const ScriptObject* o = m_grey.back();
            m_grey.pop_back();
            m_holder = o;
            MarkHeld(o);
            continue;
        }
        const ScriptNativeRecord* record = m_greyRecords.back();
        m_greyRecords.pop_back();
        record->Trace(*this);
    }
    m_holder = nullptr;
}

void ScriptHeap::MarkUncounted(const ScriptObject* o) {
    for (ScriptObjectIterator it(o); const ScriptVariable* v = it.Next();) {
        Mark(v->getter);
        Mark(v->setter);
    }
    Mark(o->Primitive());
    if (const ScriptWatchTable* watches = o->WatchTable())
        watches->ForEach([this](const ScriptWatch& watch) {
            Mark(watch.callback);
            Mark(watch.userData);
        });
    if (o->m_code != nullptr) Mark(o->m_code->pool);
    if (const ScriptNativeRecord* record = o->NativeRecord())
        MarkRecord(record);
    else if (o->NativeData() != nullptr)
        o->NativeData()->MarkValues(*this);
}

bool ScriptHeap::IsReapCandidate(const ScriptObject* o) const {
    // A clip's object is named by clip references, which are not counted.
    return o->m_scriptOnly && !o->m_marked && o->m_clip == nullptr && o->InTable() && o->RefCount() == 0;
}

void ScriptHeap::BeginReapCheck() {
    m_marking = Marking::kCheck;
    m_reachedBy.clear();
}

void ScriptHeap::EndReapCheck() {
    MarkObjects();
    for (ScriptObject* o : m_objects) o->m_marked = false;
    for (ScriptNativeRecord* r : m_records) r->m_marked = false;
    m_scriptOnlyAddresses.clear();
    m_scriptOnlyClips.clear();
    m_marking = Marking::kCollect;
    m_checked = true;
}

void ScriptHeap::BeginReap() {
    // Words of the stack keep any script-only object: what freeing another lets go to zero
    // joins the candidates.
    m_marking = Marking::kReap;
}

size_t ScriptHeap::Reap() {
    // What the reap reads: every object and its variables.
    size_t words = 0;
    for (const ScriptObject* o : m_objects) {
        MarkUncounted(o);
        words += 1 + o->UsedSlots();
    }
    std::vector<ScriptObject*> freed;
    std::vector<ScriptObject*> wave;
    // Each wave frees what the last one let go to zero; no recursion, however long the chains.
    // Entries a wave looked at stay what they were: the next looks only at those added since
    // (unless the table was compacted to make room meanwhile).
    uint32_t from = 0;
    size_t compactions = m_zeroCount.Compactions();
    while (true) {
        wave.clear();
        const uint32_t used = m_zeroCount.Used();
        if (compactions != m_zeroCount.Compactions()) {
            compactions = m_zeroCount.Compactions();
            from = 0;
        }
        for (uint32_t i = from; i < used; ++i) {
            ScriptCounted* c = m_zeroCount.At(i);
            ScriptObject* o = c != nullptr ? c->AsObject() : nullptr;
            if (o != nullptr && IsReapCandidate(o)) wave.push_back(o);
        }
        from = used;
        if (wave.empty()) break;
        if (m_checked)
            for (const ScriptObject* o : wave) {
                const auto reached = m_reachedBy.find(o);
                if (reached == m_reachedBy.end()) continue;
                std::fprintf(stderr,
                             "ScriptHeap: a reap would free object %p (type %d, %u variables) that the roots reach "
                             "through %s %p (type %d)\n",
                             static_cast<const void*>(o), o->m_type, o->LiveCount(),
                             reached->second != nullptr ? "object" : "a root word",
                             static_cast<const void*>(reached->second),
                             reached->second != nullptr ? reached->second->m_type : -1);
                std::abort();
            }
        FreeAll(wave);
        freed.insert(freed.end(), wave.begin(), wave.end());
    }
    for (ScriptObject* o : m_grey) o->m_marked = false;
    m_grey.clear();
    m_greyRecords.clear();
    m_reachedBy.clear();
    m_scriptOnlyAddresses.clear();
    m_scriptOnlyClips.clear();
    m_checked = false;
    m_marking = Marking::kCollect;
    if (!freed.empty()) {
        std::sort(freed.begin(), freed.end());
        size_t kept = 0;
        for (ScriptObject* o : m_objects)
            if (!std::binary_search(freed.begin(), freed.end(), o)) m_objects[kept++] = o;
        m_objects.resize(kept);
        m_objectBytes -= freed.size() * sizeof(ScriptObject);
        m_scriptOnlyCount -= freed.size();
    }
    m_zeroCount.Compact();
    // A reap reads the whole heap: the next waits for new entries in proportion, beyond those
    // that stay (held by the stack or an element, they would make every step reap again).
    SetReapAfter(words / kReapWordsShare);
    ++m_reaps;
    m_reaped += freed.size();
    return freed.size();
}

void ScriptHeap::SetReapAfter(size_t entries) {
    const size_t after = m_zeroCount.Live() + std::max<size_t>(m_minReap, entries);
    m_reapAfter = static_cast<uint32_t>(std::min<size_t>(after, UINT32_MAX));
}

void ScriptHeap::FreeAll(const std::vector<ScriptObject*>& dying) {
    for (ScriptObject* o : dying) o->StopCounting();
    for (ScriptObject* o : dying) o->ReleaseCounted();
    for (ScriptObject* o : dying) Free(o);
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
    m_greyRecords.clear();
    m_scriptOnlyAddresses.clear();
    m_scriptOnlyClips.clear();
    size_t kept = 0;
    size_t scriptOnly = 0;
    std::vector<ScriptObject*> dying;
    for (ScriptObject* o : m_objects) {
        if (o->m_scriptOnly && !o->m_marked) {
            dying.push_back(o);
            continue;
        }
        if (o->m_scriptOnly) ++scriptOnly;
        o->m_marked = false;
        m_objects[kept++] = o;
    }
    m_objects.resize(kept);
    size_t boxesKept = 0;
    std::vector<ScriptAtomBox*> dyingBoxes;
    for (ScriptAtomBox* box : m_boxes) {
        if (!box->marked) {
            dyingBoxes.push_back(box);
            continue;
        }
        box->marked = false;
        m_boxes[boxesKept++] = box;
    }
    m_boxes.resize(boxesKept);
    size_t recordsKept = 0;
    std::vector<ScriptNativeRecord*> dyingRecords;
    for (ScriptNativeRecord* r : m_records) {
        if (!r->m_marked) {
            dyingRecords.push_back(r);
            continue;
        }
        r->m_marked = false;
        m_records[recordsKept++] = r;
    }
    m_records.resize(recordsKept);
    // Boxes, records and objects name each other: nothing that goes counts any more before a box
    // or a record lets go of what it holds, and those go before any object does; records go last,
    // once no object holds them.
    for (ScriptAtomBox* box : dyingBoxes) box->StopCounting();
    for (ScriptNativeRecord* r : dyingRecords) r->StopCounting();
    for (ScriptObject* o : dying) o->StopCounting();
    for (ScriptAtomBox* box : dyingBoxes) box->ReleaseAtoms();
    for (ScriptNativeRecord* r : dyingRecords) r->ReleaseCounted();
    FreeAll(dying);
    m_objectBytes -= dying.size() * sizeof(ScriptObject);
    for (ScriptNativeRecord* r : dyingRecords) {
        m_recordAddresses.erase(reinterpret_cast<uintptr_t>(r));
        m_objectBytes -= r->m_bytes;
        delete r;
    }
    for (ScriptAtomBox* box : dyingBoxes) {
        m_boxAddresses.erase(reinterpret_cast<uintptr_t>(box));
        m_objectBytes -= sizeof(ScriptAtomBox);
        delete box;
    }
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
    m_zeroCount.Compact();
    SetReapAfter(m_objects.size() / kReapShare);
    ++m_collections;
}
