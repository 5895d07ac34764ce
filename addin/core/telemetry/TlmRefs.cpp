#include "core/telemetry/TlmRefs.h"

#include "core/telemetry/TlmValue.h"

TlmReaderRefs::~TlmReaderRefs() { ClearObjects(); }

bool TlmReaderRefs::AddString(std::optional<std::string> text) {
    if (m_strings.size() >= kMaxEntries) return false;
    m_strings.push_back(std::move(text));
    return true;
}

bool TlmReaderRefs::AddStringBytes(const char* bytes, uint32_t length) { return AddString(std::string(bytes, length)); }

bool TlmReaderRefs::AddTraits(TlmTraits* traits) {
    std::shared_ptr<TlmTraits> owned(traits);
    if (m_traits.size() >= kMaxEntries) return false;
    m_traits.push_back(std::move(owned));
    return true;
}

bool TlmReaderRefs::AddObject(TlmObject* object) {
    if (m_objects.size() >= kMaxEntries) return false;
    if (object != nullptr) object->AddTableRef();
    m_objects.push_back(object);
    return true;
}

std::optional<std::string> TlmReaderRefs::GetStringCopy(uint32_t index) const {
    if (index >= m_strings.size()) return std::nullopt;
    return m_strings[index];
}

TlmTraits* TlmReaderRefs::GetTraits(uint32_t index) const {
    return index < m_traits.size() ? m_traits[index].get() : nullptr;
}

TlmObject* TlmReaderRefs::GetObject(uint32_t index) const {
    return index < m_objects.size() ? m_objects[index] : nullptr;
}

void TlmReaderRefs::Mark() {
    m_markStrings = m_strings.size();
    m_markTraits = m_traits.size();
    m_markObjects = m_objects.size();
}

void TlmReaderRefs::Rollback() {
    if (m_strings.size() > m_markStrings) m_strings.resize(m_markStrings);
    // Objects first: a traits entry outlives every object made from it.
    ReleaseObjectsFrom(m_markObjects);
    if (m_traits.size() > m_markTraits) m_traits.resize(m_markTraits);
}

void TlmReaderRefs::ReleaseObjectsFrom(size_t count) {
    while (m_objects.size() > count) {
        TlmObject* object = m_objects.back();
        m_objects.pop_back();
        if (object != nullptr) object->Release();
    }
}

void TlmReaderRefs::TruncateTo(size_t strings, size_t objects) {
    if (m_strings.size() > strings) m_strings.resize(strings);
    ReleaseObjectsFrom(objects);
    if (m_markStrings > m_strings.size()) m_markStrings = m_strings.size();
    if (m_markObjects > m_objects.size()) m_markObjects = m_objects.size();
}

void TlmReaderRefs::ClearObjects() {
    std::vector<TlmObject*> objects = std::move(m_objects);
    m_objects.clear();
    for (TlmObject* object : objects) {
        if (object != nullptr) object->Release();
    }
    if (m_markObjects > 0) m_markObjects = 0;
}

void TlmReaderRefs::ClearStrings() {
    m_strings.clear();
    m_markStrings = 0;
}

void TlmReaderRefs::ClearTraits() {
    m_traits.clear();
    m_markTraits = 0;
}

int32_t TlmWriterRefs::FindString(const std::string& text) {
    auto it = m_strings.find(text);
    return it == m_strings.end() ? -1 : it->second;
}

int32_t TlmWriterRefs::FindTraits(const void* traits) {
    auto it = m_traits.find(traits);
    return it == m_traits.end() ? -1 : it->second;
}

int32_t TlmWriterRefs::FindObject(TlmObject* object) {
    auto it = m_objects.find(object);
    return it == m_objects.end() ? -1 : it->second;
}

void TlmWriterRefs::ClearStrings() {
    m_strings.clear();
    m_nextString = 0;
}

void TlmWriterRefs::ClearTraits() {
    m_traits.clear();
    m_nextTraits = 0;
}

void TlmWriterRefs::ClearObjects() {
    m_objects.clear();
    m_nextObject = 0;
}

void TlmWriterRefs::ClearAll() {
    ClearStrings();
    ClearObjects();
    ClearTraits();
}

uint64_t TlmWriterRefs::EstimateSize() const {
    return 8 * (m_strings.bucket_count() + m_traits.bucket_count() + m_objects.bucket_count()) + 168;
}
