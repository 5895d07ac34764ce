#pragma once

class String;

// A file-system path in UTF-8, UTF-16 and the system encoding. The form it was given in is the
// primary one; the others are made on demand and cached, so a path read from the system is
// never forced through a lossy conversion. The separator is '/'.
class ZorvelFileString {
public:
    ZorvelFileString();
    ZorvelFileString(const char* utf8);  // NOLINT: paths are written as text everywhere
    ZorvelFileString(const ZorvelFileString& other);
    // A path from script, in UTF-8; a null string is reported and gives the empty path. Defined by
    // the script host's library, which knows the VM.
    explicit ZorvelFileString(String* scriptString);
    // a followed by b, in UTF-8 (utf8Primary) or in the native form.
    ZorvelFileString(const ZorvelFileString& a, const ZorvelFileString& b, bool utf8Primary);
    ~ZorvelFileString();
    ZorvelFileString& operator=(const ZorvelFileString& other);

    void SetUTF8(const char* text);
    void SetUTF16(const char16_t* text);
    // Bytes in the system encoding, as the operating system gives them.
    void SetNative(const char* bytes);
    void SetEmpty();
    void Clear();

    const char* GetUTF8() const;
    const char* GetNative() const;
    const char16_t* GetUTF16() const;
    bool IsEmpty() const;
    bool IsUTF8Primary() const { return m_utf8Primary; }
    bool operator==(const ZorvelFileString& other) const;

    bool EnsureTrailingChar(char c);
    void Append(const ZorvelFileString& other);
    void AppendComponent(const ZorvelFileString& other);
    void AppendComponent(const char* utf8);
    // Cuts at the last '/': this keeps what precedes it, out (when given) receives what follows.
    bool SplitLastComponent(ZorvelFileString* out);

    // The address of the primary text, for a receiver that may put a text of its own there
    // (allocated with systemAlloc, NUL-terminated). The shared empty text is first replaced by a
    // private empty copy; the other forms are dropped and made again from the primary one.
    char** ReplaceableText();

private:
    void CopyFrom(const ZorvelFileString& other);
    char* Primary() const { return m_utf8Primary ? m_utf8 : m_native; }
    void SetPrimary(char* owned);

    mutable char* m_native = nullptr;
    mutable char* m_utf8 = nullptr;
    mutable char16_t* m_utf16 = nullptr;
    bool m_utf8Primary = true;
};
