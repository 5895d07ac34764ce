#include "core/sdoactions/ScriptObject.h"

ScriptVariable* ScriptObject::FindOwn(const ScriptString* name, bool caseSensitive) {
    for (ScriptVariable& v : m_vars)
        if (caseSensitive ? v.name == name : v.name->fold == name->fold) return &v;
    return nullptr;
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
        if (!(caseSensitive ? v.name == name : v.name->fold == name->fold)) continue;
        if (v.flags & kVarDontDelete) return false;
        m_vars.erase(m_vars.begin() + static_cast<std::ptrdiff_t>(i));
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
