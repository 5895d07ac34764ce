#include "core/splay/SymbolClassMap.h"

#include <iterator>

#include "core/sobject/SCharacter.h"

SymbolClassMap::~SymbolClassMap() {
    ReleaseAll(false);
    if (m_owner != nullptr) m_owner->SymbolClassMapGone(this);
}

bool SymbolClassMap::Bind(SCharacter* character, const void* classKey, void* cls) {
    if (character == nullptr || classKey == nullptr || cls == nullptr) return false;
    m_characterOfClass.try_emplace(classKey, character);
    if (!m_classOfCharacter.try_emplace(character, cls).second) return false;
    character->hasClass = true;
    return true;
}

void SymbolClassMap::Unbind(SCharacter* character, const void* classKey) {
    auto bound = m_classOfCharacter.find(character);
    if (bound == m_classOfCharacter.end()) return;
    void* cls = bound->second;
    m_classOfCharacter.erase(bound);
    character->hasClass = false;
    auto back = m_characterOfClass.find(classKey);
    if (back != m_characterOfClass.end() && back->second == character) m_characterOfClass.erase(back);
    if (m_owner != nullptr) m_owner->ReleaseSymbolClass(cls);
}

void SymbolClassMap::UnbindCharacter(SCharacter* character) {
    for (auto at = m_characterOfClass.begin(); at != m_characterOfClass.end();)
        at = at->second == character ? m_characterOfClass.erase(at) : std::next(at);
    auto bound = m_classOfCharacter.find(character);
    if (bound == m_classOfCharacter.end()) return;
    void* cls = bound->second;
    m_classOfCharacter.erase(bound);
    character->hasClass = false;
    if (m_owner != nullptr) m_owner->ReleaseSymbolClass(cls);
}

void SymbolClassMap::Detach() {
    ReleaseAll(true);
    m_owner = nullptr;
}

void* SymbolClassMap::ClassOf(const SCharacter* character) const {
    auto at = m_classOfCharacter.find(character);
    return at != m_classOfCharacter.end() ? at->second : nullptr;
}

SCharacter* SymbolClassMap::CharacterOf(const void* classKey) const {
    auto at = m_characterOfClass.find(classKey);
    return at != m_characterOfClass.end() ? at->second : nullptr;
}

void SymbolClassMap::ReleaseAll(bool clearFlags) {
    // Taken out first: letting a class go may run the owner's code.
    std::unordered_map<const SCharacter*, void*> classes;
    classes.swap(m_classOfCharacter);
    m_characterOfClass.clear();
    for (const auto& [character, cls] : classes) {
        if (clearFlags) const_cast<SCharacter*>(character)->hasClass = false;
        if (m_owner != nullptr) m_owner->ReleaseSymbolClass(cls);
    }
}
