#include "core/sdoactions/ScriptObject.h"

namespace {

bool SameName(const ScriptString* a, const ScriptString* b, bool caseSensitive) {
    return caseSensitive ? a == b : a->fold == b->fold;
}

}  // namespace

ScriptVariable* ScriptObject::FindOwn(const ScriptString* name, bool caseSensitive) {
    for (ScriptVariable& v : m_vars)
        if (SameName(v.name, name, caseSensitive)) return &v;
    return nullptr;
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
    return &m_vars.back();
}

bool ScriptObject::Remove(const ScriptString* name, bool caseSensitive) {
    for (size_t i = 0; i < m_vars.size(); ++i) {
        ScriptVariable& v = m_vars[i];
        if (!SameName(v.name, name, caseSensitive)) continue;
        if (v.flags & kVarDontDelete) return false;
        m_vars.erase(m_vars.begin() + static_cast<std::ptrdiff_t>(i));
        if (std::shared_ptr<ScriptWatch> w = FindWatch(name, caseSensitive); w && w->callback == nullptr)
            DropWatch(name, caseSensitive);
        return true;
    }
    return false;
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
