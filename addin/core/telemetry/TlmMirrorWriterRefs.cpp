#include "core/telemetry/TlmMirrorWriterRefs.h"

#include "core/telemetry/TlmValue.h"

TlmMirrorWriterRefs::~TlmMirrorWriterRefs() { ReleaseHeld(); }

void TlmMirrorWriterRefs::AlignStrings() {
    auto next = static_cast<size_t>(nextString());
    m_reader->TruncateTo(next, m_reader->objectCount());
    while (m_reader->stringCount() < next) m_reader->AddString(std::nullopt);
}

void TlmMirrorWriterRefs::AlignObjects() {
    auto next = static_cast<size_t>(nextObject());
    m_reader->TruncateTo(m_reader->stringCount(), next);
    while (m_reader->objectCount() < next) m_reader->AddObject(nullptr);
}

void TlmMirrorWriterRefs::AddString(const std::string& text) {
    AlignStrings();
    TlmWriterRefs::AddString(text);
    m_reader->AddString(text);
}

void TlmMirrorWriterRefs::AddStringBytes(const char* bytes, uint32_t length) { AddString(std::string(bytes, length)); }

void TlmMirrorWriterRefs::AddObject(TlmObject* object) {
    AlignObjects();
    TlmWriterRefs::AddObject(object);
    object->AddRef();
    m_reader->AddObject(object);
}

void TlmMirrorWriterRefs::AddTraits(const void* traits) {
    (void)traits;
    SkipTraits();
}

void TlmMirrorWriterRefs::SkipString() {
    AlignStrings();
    TlmWriterRefs::SkipString();
    m_reader->AddString(std::nullopt);
}

void TlmMirrorWriterRefs::SkipObject() {
    AlignObjects();
    TlmWriterRefs::SkipObject();
    m_reader->AddObject(nullptr);
}

int32_t TlmMirrorWriterRefs::FindString(const std::string& text) {
    int32_t index = TlmWriterRefs::FindString(text);
    if (index >= 0) return index;
    AddString(text);
    return nextString() - 1;
}

int32_t TlmMirrorWriterRefs::FindTraits(const void* traits) {
    (void)traits;
    return -1;
}

int32_t TlmMirrorWriterRefs::FindObject(TlmObject* object) {
    int32_t index = TlmWriterRefs::FindObject(object);
    if (index >= 0) return index;
    AddObject(object);
    return nextObject() - 1;
}

void TlmMirrorWriterRefs::ReleaseHeld() {
    std::vector<TlmObject*> held;
    held.reserve(objectEntries().size());
    for (const auto& entry : objectEntries()) held.push_back(entry.first);
    TlmWriterRefs::ClearObjects();
    for (TlmObject* object : held) object->Release();
}

void TlmMirrorWriterRefs::ClearObjects() { ReleaseHeld(); }
