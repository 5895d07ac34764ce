#pragma once
// The writer tables of a value buffer. Whatever they number is entered into the buffer's reader
// tables under the same index, so the buffer's bytes can be read back with those tables. A string
// or object met for the first time is entered at once: the buffer's bytes refer to strings and
// objects and never copy them, so reading a value back gives the very objects that were put in.
// Traits are never referenced (the buffer's two byte arrays are read in any order, and a traits
// reference would name traits that the other array wrote).

#include "core/telemetry/TlmRefs.h"

class TlmMirrorWriterRefs : public TlmWriterRefs {
public:
    explicit TlmMirrorWriterRefs(TlmReaderRefs* reader) : m_reader(reader) {}
    ~TlmMirrorWriterRefs() override;

    void AddString(const std::string& text) override;
    void AddStringBytes(const char* bytes, uint32_t length) override;
    // Holds a reference for as long as the entry is in the table.
    void AddObject(TlmObject* object) override;
    void AddTraits(const void* traits) override;
    void SkipString() override;
    void SkipObject() override;
    int32_t FindString(const std::string& text) override;
    int32_t FindTraits(const void* traits) override;
    int32_t FindObject(TlmObject* object) override;
    void ClearObjects() override;

private:
    void ReleaseHeld();
    // Drops what was read back in between and fills skipped indices, so the reader's next entry
    // takes the writer's next index.
    void AlignStrings();
    void AlignObjects();

    TlmReaderRefs* m_reader;
};
