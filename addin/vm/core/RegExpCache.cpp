#include "vm/core/RegExpCache.h"

#include "vm/core/String.h"

namespace {
void hold(zvm::RCObject* object) {
    if (object != nullptr) object->incrementRef();
}
void release(zvm::RCObject*& object) {
    zvm::RCObject* old = object;
    object = nullptr;
    if (old != nullptr) old->decrementRef();
}
}  // namespace

void RegExpCacheEntry::fill(String* newPattern, String* newFlags, zvm::RCObject* newCompiled) {
    hold(newPattern);
    hold(newFlags);
    hold(newCompiled);
    zvm::RCObject* p = pattern;
    zvm::RCObject* f = flags;
    zvm::RCObject* c = compiled;
    pattern = newPattern;
    flags = newFlags;
    compiled = newCompiled;
    release(p);
    release(f);
    release(c);
}

void RegExpCacheEntry::clear() {
    zvm::RCObject* p = pattern;
    zvm::RCObject* f = flags;
    pattern = nullptr;
    flags = nullptr;
    release(p);
    release(f);
    release(compiled);
    stamp = 0;
    uses = 0;
}

bool RegExpCache::contains(const String* pattern, const String* flags) const {
    if (m_disabled != 0) return false;
    for (const RegExpCacheEntry& e : m_entries) {
        if (e.pattern == pattern && e.flags == flags) return true;
    }
    return false;
}

RegExpCacheEntry& RegExpCache::lookup(bool* found, String* pattern, String* flags) {
    *found = false;
    if (m_disabled != 0) return m_entries[0];
    for (RegExpCacheEntry& e : m_entries) {
        if (e.pattern == pattern && e.flags == flags && e.pattern != nullptr) {
            e.stamp = ++m_clock;
            ++e.uses;
            *found = true;
            return e;
        }
    }
    RegExpCacheEntry* victim = &m_entries[0];
    for (RegExpCacheEntry& e : m_entries) {
        if (e.stamp < victim->stamp) victim = &e;
    }
    if (victim->uses == 1) {
        ++m_singleUseEvictions;
    } else if (victim->uses > 1) {
        m_reuseCount += victim->uses - 1;
    }
    if (m_clock > kWarmUpLookups && m_singleUseEvictions > kSingleUseRatio * m_reuseCount) m_disabled = 1;
    victim->clear();
    victim->stamp = ++m_clock;
    victim->uses = 1;
    return *victim;
}

void RegExpCache::reset() {
    for (RegExpCacheEntry& e : m_entries) e.clear();
    m_clock = m_singleUseEvictions = m_reuseCount = 0;
    m_disabled = 0;
}
