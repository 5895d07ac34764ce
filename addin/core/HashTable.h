#pragma once

#include <cstdint>

// The runtime's chained hash table from opaque keys to opaque values. Subclasses decide hashing,
// equality, the release of a key and value, and where entries and buckets come from; the base
// compares keys by identity. No locking: a table belongs to its owner's thread or lock.
class HashTable {
public:
    struct Entry {
        Entry* next;
        const void* key;
        void* value;
    };
    using ValueFunction = void (*)(void* value, void* user);
    using EntryFunction = bool (*)(const void* key, void* value, void* user);

    explicit HashTable(int32_t initialBuckets);
    virtual ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // Sets the value of a key; false when the table has no buckets or no entry could be made.
    bool Insert(const void* key, void* value);
    bool Lookup(const void* key, void** value) const;
    bool Remove(const void* key);
    void RemoveAll();
    // Every value, bucket by bucket and along each chain from its head.
    void ForEach(ValueFunction function, void* user);
    // The same order, stopping at the first false.
    void ForEachWhile(EntryFunction function, void* user);
    // The destructor's body, for owners that end a table early.
    void Destroy();

    int32_t count() const { return m_count; }
    int32_t bucketCount() const { return m_bucketCount; }

protected:
    virtual Entry* AllocEntry();
    virtual void FreeEntry(Entry* entry);
    virtual Entry** AllocBuckets(int32_t n);
    virtual void FreeBuckets(Entry** buckets);
    virtual uint64_t Hash(const void* key) const;
    virtual bool Equals(const void* a, const void* b) const;
    virtual void ReleaseEntry(const void* key, void* value);

    // Releases and frees every entry through the current virtual operations.
    void ReleaseAll();

private:
    void Grow();
    Entry** Chain(const void* key) const;

    Entry** m_buckets = nullptr;
    int32_t m_count = 0;
    int32_t m_bucketCount = 0;
    uint8_t m_iterating = 0;
};

// ASCII case-insensitive hash of a NUL-terminated key.
uint32_t HashStringNoCase(const char* key);

// A table keyed by NUL-terminated strings.
class StringHashTable : public HashTable {
public:
    enum KeyFlags : uint8_t {
        kCaseSensitive = 1,
        kOwnsKeys = 2,  // keys are freed with systemFree when their entry goes
    };
    StringHashTable(int32_t initialBuckets, uint8_t keyFlags);
    ~StringHashTable() override;

protected:
    uint64_t Hash(const void* key) const override;
    bool Equals(const void* a, const void* b) const override;
    void ReleaseEntry(const void* key, void* value) override;

private:
    uint8_t m_keyFlags;
};
