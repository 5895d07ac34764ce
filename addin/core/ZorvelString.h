#pragma once

#include <cstdarg>
#include <cstdint>

class CorePlayer;
class ScriptObject;
class String;

// The runtime's growable 8-bit string (UTF-8, or the system code page for old movies). A value
// type: copies copy the text. Embedded NUL bytes are not supported.
class ZorvelString {
public:
    ZorvelString() = default;
    ZorvelString(const char* text);  // NOLINT: implicit like the C string it holds
    // Reserves n bytes (0: no buffer at all).
    explicit ZorvelString(int reserve);
    ZorvelString(const ZorvelString& other);
    // Bytes first..last inclusive (last -1: to the end); out-of-range bounds give an empty string.
    ZorvelString(const ZorvelString& source, int first, int last);
    // The UTF-8 text of a script VM string; null or empty gives the shared empty text. Defined by
    // the script host's library, which knows the VM.
    explicit ZorvelString(String* scriptString);
    ~ZorvelString();

    ZorvelString& operator=(const ZorvelString& other);
    ZorvelString& operator=(const char* text);

    // Replaces the contents with at most n bytes of text (n < 0: all of it).
    void Set(const char* text, int n);

    void AppendChar(char c);
    void Append(const char* text);
    int AppendN(const char* text, int n);
    void Append3(const char* threeBytes);
    void AppendInt(int64_t value, int radix);
    void AppendIntPadded(int32_t value, int width);
    void Truncate(int length);
    void ToLower();

    bool operator==(const ZorvelString& other) const;
    bool operator==(const char* text) const;

    // The byte as a signed number; NaN outside the string.
    double CharCodeAt(int index) const;

    // A small printf: %% %2 %3 %b %c %d %f %p %s %x, no widths or flags.
    void Format(const char* pattern, ...);
    void AppendFormat(const char* pattern, ...);
    void AppendFormatV(const char* pattern, va_list args);

    // URL escaping: letters and digits stay, with spaceAsPlus ' ' becomes '+', the rest %XX.
    void AppendEscaped(const char* text, int movieVersion, bool spaceAsPlus, bool useCodePage);
    // Escapes only the bytes of 0x80 and above.
    void AppendHighBytesEscaped(const char* text, int movieVersion);
    // The enumerable variables of a legacy script object as escaped name=value pairs joined by
    // '&', after '?' (or nothing for a post body) when this text holds no query yet. Defined by the
    // legacy script engine.
    void AppendVariablesAsQuery(CorePlayer* player, ScriptObject* object, int movieVersion, bool post);
    // A new escaped copy (systemAlloc) of the text; null when the string is empty.
    char* EscapeUTF8(bool escapeAll) const;

    // Null when nothing was ever stored; readers that need text use c_str().
    const char* buffer() const { return m_buffer; }
    const char* c_str() const { return m_buffer != nullptr ? m_buffer : ""; }
    int length() const { return m_length; }
    int capacity() const { return m_capacity; }
    bool usesSharedEmpty() const;

private:
    void Release();
    void AppendBytes(const char* bytes, int count);

    char* m_buffer = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;
};
