#pragma once
// The reference tables of the stream. Each direction numbers strings, traits and objects from 0;
// the reader's tables map an index to its entry, the writer's an entry to its index. The reader's
// tables can be marked and rolled back, so that a message cut short can be decoded again from its
// start once the rest has arrived.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TlmObject;
class TlmTraits;

class TlmReaderRefs {
public:
    // More entries than this in one table is the runtime's out-of-memory case.
    static constexpr uint32_t kMaxEntries = 0x1fffffff;

    TlmReaderRefs() = default;
    ~TlmReaderRefs();
    TlmReaderRefs(const TlmReaderRefs&) = delete;
    TlmReaderRefs& operator=(const TlmReaderRefs&) = delete;

    // Each returns false when the table is full.
    bool AddString(std::string text);
    // Takes ownership.
    bool AddTraits(TlmTraits* traits);
    // Takes a table reference.
    bool AddObject(TlmObject* object);
    // A copy, or none out of range.
    std::optional<std::string> GetStringCopy(uint32_t index) const;
    TlmTraits* GetTraits(uint32_t index) const;
    TlmObject* GetObject(uint32_t index) const;
    void Mark();
    void Rollback();
    void ClearObjects();
    void ClearStrings();
    void ClearTraits();

    size_t stringCount() const { return m_strings.size(); }
    size_t traitsCount() const { return m_traits.size(); }
    size_t objectCount() const { return m_objects.size(); }

private:
    std::vector<std::string> m_strings;
    std::vector<std::shared_ptr<TlmTraits>> m_traits;
    std::vector<TlmObject*> m_objects;
    size_t m_markStrings = 0;
    size_t m_markTraits = 0;
    size_t m_markObjects = 0;
};

class TlmWriterRefs {
public:
    // Each assigns the next index of its space.
    void AddString(const std::string& text) { m_strings[text] = m_nextString++; }
    void AddTraits(const void* traits) { m_traits[traits] = m_nextTraits++; }
    void AddObject(const void* object) { m_objects[object] = m_nextObject++; }
    // Each takes an index without an entry (values that are never referenced again).
    void SkipTraits() { ++m_nextTraits; }
    void SkipObject() { ++m_nextObject; }
    // The index, or -1.
    int32_t FindString(const std::string& text) const;
    int32_t FindTraits(const void* traits) const;
    int32_t FindObject(const void* object) const;
    void ClearStrings();
    void ClearTraits();
    void ClearObjects();
    void ClearAll();
    // Bytes the tables take, for the overhead metric.
    uint64_t EstimateSize() const;

private:
    std::unordered_map<std::string, int32_t> m_strings;
    std::unordered_map<const void*, int32_t> m_traits;
    std::unordered_map<const void*, int32_t> m_objects;
    int32_t m_nextString = 0;
    int32_t m_nextTraits = 0;
    int32_t m_nextObject = 0;
};
