#pragma once
// The formatting front end of diagnostic text: C strings, characters, numbers, Strings and method
// names, to an output stream or else to a StringBuffer, or nowhere. Every operation returns the
// writer so calls chain.

#include <cstddef>
#include <cstdint>

class MethodInfo;
class Multiname;
class String;
class StringBuffer;
class ZvmCore;

// An output stream in collector memory.
class TextOutputStream {
public:
    virtual ~TextOutputStream() = default;
    virtual void writeCString(const char* text) = 0;
    virtual void write(const void* chars, int32_t count, int32_t width) = 0;
};

class TextWriter {
public:
    explicit TextWriter(ZvmCore* core = nullptr) : m_core(core) {}

    TextWriter& setOutput(StringBuffer* buffer);
    TextWriter& setOutputStream(TextOutputStream* stream);

    TextWriter& writeChars(const void* chars, int32_t count, int32_t width);
    TextWriter& writeCString(const char* text);
    // 0 writes nothing; other units as UTF-8 (a surrogate as its own three bytes).
    TextWriter& writeChar(char16_t unit);
    // The byte itself, not encoded; 0 writes nothing.
    TextWriter& writeByte(uint8_t byte);
    TextWriter& writeInt(int32_t value);
    TextWriter& writePointer(uintptr_t value);
    TextWriter& writeHexByte(uint8_t value);
    TextWriter& writeHexWord(uint16_t value);
    // The number's script text (as ToString gives it); "(null)" without a core to make it.
    TextWriter& writeDouble(double value);
    TextWriter& writeString(const String* s);
    TextWriter& writeMethodInfo(const MethodInfo* method);
    TextWriter& writeMultiname(const Multiname& name);

private:
    TextOutputStream* m_stream = nullptr;
    StringBuffer* m_buffer = nullptr;
    ZvmCore* m_core;
};
