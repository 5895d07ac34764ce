#pragma once

#include "core/ZorvelString.h"

class CharFormat;

// The font of a character format: its face names; the platform's subclass adds the font object.
class FontRef {
public:
    static constexpr int kMaxNameLength = 127;

    explicit FontRef(CharFormat* owner) : m_owner(owner) {}
    virtual ~FontRef() = default;
    FontRef(const FontRef&) = delete;
    FontRef& operator=(const FontRef&) = delete;

    // Deletes the object.
    virtual void Destroy() { delete this; }
    // Stores the name; the platform resolves its font as well.
    virtual void SetFace(const char* name, int movieVersion) { SetName(name, movieVersion); }
    virtual void CopyFrom(const FontRef& other);
    virtual void ReleasePlatformFont() {}

    // The name as the legacy name up to movie version 5, as the UTF-8 name from 6; cut to 127 bytes.
    void SetName(const char* name, int movieVersion);
    bool Equals(const FontRef& other) const;

    const ZorvelString& legacyName() const { return m_legacyName; }
    const ZorvelString& utf8Name() const { return m_utf8Name; }
    CharFormat* owner() const { return m_owner; }

private:
    CharFormat* m_owner;
    ZorvelString m_legacyName;
    ZorvelString m_utf8Name;
};

// Makes the platform's FontRef for a new character format.
using FontRefFactory = FontRef* (*)(CharFormat* owner);
// Installed by the platform at start-up; without one, formats get the plain FontRef.
void SetFontRefFactory(FontRefFactory factory);
FontRef* NewPlatformFontRef(CharFormat* owner);
