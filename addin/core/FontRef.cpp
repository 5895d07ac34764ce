#include "core/FontRef.h"

#include <atomic>

namespace {
constexpr int kLastLegacyVersion = 5;
std::atomic<FontRefFactory> g_factory{nullptr};
}  // namespace

void FontRef::CopyFrom(const FontRef& other) {
    m_legacyName = other.m_legacyName;
    m_utf8Name = other.m_utf8Name;
}

void FontRef::SetName(const char* name, int movieVersion) {
    m_legacyName = "";
    m_utf8Name = "";
    ZorvelString& target = movieVersion <= kLastLegacyVersion ? m_legacyName : m_utf8Name;
    if (name != nullptr) target.Set(name, kMaxNameLength);
}

bool FontRef::Equals(const FontRef& other) const {
    return m_legacyName == other.m_legacyName && m_utf8Name == other.m_utf8Name;
}

void SetFontRefFactory(FontRefFactory factory) { g_factory.store(factory); }

FontRef* NewPlatformFontRef(CharFormat* owner) {
    FontRefFactory factory = g_factory.load();
    return factory != nullptr ? factory(owner) : new FontRef(owner);
}
