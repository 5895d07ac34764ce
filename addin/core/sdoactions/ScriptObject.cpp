#include "core/sdoactions/ScriptObject.h"

namespace {

bool SameName(const ScriptString* a, const ScriptString* b, bool caseSensitive) {
    return caseSensitive ? a == b : a->fold == b->fold;
}

}  // namespace

namespace {
// Scans of an unindexed object before its index is built again.
constexpr uint32_t kScansBeforeIndexing = 16;
}  // namespace

ScriptVariable* ScriptObject::FindOwnInOrder(const ScriptString* name, bool caseSensitive) {
    for (ScriptVariable& v : m_vars)
        if (SameName(v.name, name, caseSensitive)) return &v;
    return nullptr;
}

ScriptVariable* ScriptObject::FindOwn(const ScriptString* name, bool caseSensitive) {
    if (!m_indexValid) {
        if (m_vars.size() > kIndexedFrom && ++m_scansUnindexed >= kScansBeforeIndexing) BuildIndex();
        if (!m_indexValid) return FindOwnInOrder(name, caseSensitive);
    }
    auto found = m_index.find(name->fold);
    if (found == m_index.end()) return nullptr;
    ScriptVariable& first = m_vars[found->second];
    if (!caseSensitive || first.name == name) return &first;
    // Another variable of the same lower-case name may be the one.
    return m_caseTwins != 0 ? FindOwnInOrder(name, true) : nullptr;
}

void ScriptObject::BuildIndex() {
    m_index.clear();
    m_index.reserve(m_vars.size() * 2);
    m_caseTwins = 0;
    m_indexValid = true;
    for (size_t i = 0; i < m_vars.size(); ++i)
        if (!m_index.try_emplace(m_vars[i].name->fold, static_cast<uint32_t>(i)).second) ++m_caseTwins;
}

void ScriptObject::IndexLast() {
    if (!m_indexValid) return;
    const size_t last = m_vars.size() - 1;
    if (!m_index.try_emplace(m_vars[last].name->fold, static_cast<uint32_t>(last)).second) ++m_caseTwins;
}

std::shared_ptr<ScriptWatch> ScriptObject::FindWatch(const ScriptString* name, bool caseSensitive) const {
    for (const std::shared_ptr<ScriptWatch>& w : m_watches)
        if (SameName(w->name, name, caseSensitive)) return w;
    return nullptr;
}

std::shared_ptr<ScriptWatch> ScriptObject::TakeWatch(const ScriptString* name, bool caseSensitive) {
    if (std::shared_ptr<ScriptWatch> w = FindWatch(name, caseSensitive)) return w;
    auto w = std::make_shared<ScriptWatch>();
    w->name = name;
    m_watches.push_back(w);
    return w;
}

void ScriptObject::DropWatch(const ScriptString* name, bool caseSensitive) {
    for (size_t i = 0; i < m_watches.size(); ++i)
        if (SameName(m_watches[i]->name, name, caseSensitive)) {
            m_watches.erase(m_watches.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

ScriptVariable* ScriptObject::Add(const ScriptString* name, ScriptAtom value, uint16_t flags) {
    ScriptVariable v;
    v.name = name;
    v.value = value;
    v.flags = flags;
    m_vars.push_back(v);
    IndexLast();
    return &m_vars.back();
}

bool ScriptObject::Remove(const ScriptString* name, bool caseSensitive) {
    ScriptVariable* v = FindOwn(name, caseSensitive);
    if (v == nullptr) return false;
    if (v->flags & kVarDontDelete) return false;
    m_vars.erase(m_vars.begin() + (v - m_vars.data()));
    // The slots after it moved.
    m_indexValid = false;
    m_index.clear();
    m_scansUnindexed = 0;
    if (std::shared_ptr<ScriptWatch> w = FindWatch(name, caseSensitive); w && w->callback == nullptr)
        DropWatch(name, caseSensitive);
    return true;
}

bool ArrayIndexOf(const std::string& text, int32_t* index) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > INT32_MAX) return false;
    *index = static_cast<int32_t>(v);
    return true;
}
