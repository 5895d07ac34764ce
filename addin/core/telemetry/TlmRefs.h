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
    virtual ~TlmReaderRefs();
    TlmReaderRefs(const TlmReaderRefs&) = delete;
    TlmReaderRefs& operator=(const TlmReaderRefs&) = delete;

    // Each returns false when the table is full.
    // A null string stays null (an index the writer skipped).
    virtual bool AddString(std::optional<std::string> text);
    virtual bool AddStringBytes(const char* bytes, uint32_t length);
    // Takes ownership.
    virtual bool AddTraits(TlmTraits* traits);
    // Takes a table reference; a null object holds an index the writer skipped.
    virtual bool AddObject(TlmObject* object);
    // A copy, or none out of range.
    virtual std::optional<std::string> GetStringCopy(uint32_t index) const;
    virtual TlmTraits* GetTraits(uint32_t index) const;
    virtual TlmObject* GetObject(uint32_t index) const;
    virtual void Mark();
    virtual void Rollback();
    virtual void ClearObjects();
    virtual void ClearStrings();
    virtual void ClearTraits();

    // Drops the strings and objects past these counts: a writer that mirrors its entries here
    // keeps both numberings equal whatever was read in between.
    void TruncateTo(size_t strings, size_t objects);

    size_t stringCount() const { return m_strings.size(); }
    size_t traitsCount() const { return m_traits.size(); }
    size_t objectCount() const { return m_objects.size(); }
    const std::vector<TlmObject*>& objects() const { return m_objects; }

private:
    void ReleaseObjectsFrom(size_t count);

    std::vector<std::optional<std::string>> m_strings;
    std::vector<std::shared_ptr<TlmTraits>> m_traits;
    std::vector<TlmObject*> m_objects;
    size_t m_markStrings = 0;
    size_t m_markTraits = 0;
    size_t m_markObjects = 0;
};

// Objects are keyed by their counted head, so the same object is found whichever face the writer
// was handed.
class TlmWriterRefs {
public:
    TlmWriterRefs() = default;
    virtual ~TlmWriterRefs() = default;
    TlmWriterRefs(const TlmWriterRefs&) = delete;
    TlmWriterRefs& operator=(const TlmWriterRefs&) = delete;

    // Each assigns the next index of its space.
    virtual void AddString(const std::string& text) { m_strings[text] = m_nextString++; }
    virtual void AddStringBytes(const char* bytes, uint32_t length) { AddString(std::string(bytes, length)); }
    virtual void AddTraits(const void* traits) { m_traits[traits] = m_nextTraits++; }
    virtual void AddObject(TlmObject* object) { m_objects[object] = m_nextObject++; }
    // Each takes an index without an entry (values that are never referenced again).
    virtual void SkipString() { ++m_nextString; }
    virtual void SkipTraits() { ++m_nextTraits; }
    virtual void SkipObject() { ++m_nextObject; }
    // The index, or -1.
    virtual int32_t FindString(const std::string& text);
    virtual int32_t FindTraits(const void* traits);
    virtual int32_t FindObject(TlmObject* object);
    virtual void ClearStrings();
    virtual void ClearTraits();
    virtual void ClearObjects();
    void ClearAll();
    // Bytes the tables take, for the overhead metric.
    uint64_t EstimateSize() const;
    const std::unordered_map<TlmObject*, int32_t>& objectEntries() const { return m_objects; }

protected:
    int32_t nextString() const { return m_nextString; }
    int32_t nextObject() const { return m_nextObject; }

private:
    std::unordered_map<std::string, int32_t> m_strings;
    std::unordered_map<const void*, int32_t> m_traits;
    std::unordered_map<TlmObject*, int32_t> m_objects;
    int32_t m_nextString = 0;
    int32_t m_nextTraits = 0;
    int32_t m_nextObject = 0;
};
