#pragma once
// The bulk data of a drawing's paths and triangle meshes: path commands or triangle indices,
// coordinates or vertices in twips, and texture coordinates, each a growable array of 32-bit
// elements that command-list entries address by (first, end) ranges. Arrays start at 128
// elements on first use and grow to what is asked plus a quarter; more than 0x3FFFFFFF elements
// stops the heap as an object too large. The storage is reported to the collector given as
// memory its display object holds.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zvm {
class GC;
}

template <typename T>
class PathArray {
public:
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    uint32_t capacity() const { return m_capacity; }
    const T* data() const { return m_items.get(); }
    const T& operator[](size_t i) const { return m_items[i]; }
    const T* begin() const { return m_items.get(); }
    const T* end() const { return m_items.get() + m_count; }

private:
    friend class DrawingPathData;
    std::unique_ptr<T[]> m_items;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

class DrawingPathData {
public:
    static constexpr uint32_t kInitialCapacity = 128;
    static constexpr uint32_t kMaxCapacity = 0x3FFFFFFF;
    static constexpr uint32_t kMinGrowth = 4;
    // The collector's count of memory the player's objects hold.
    static constexpr int kDependentKind = 1;

    DrawingPathData() = default;
    ~DrawingPathData();
    DrawingPathData(const DrawingPathData&) = delete;
    DrawingPathData& operator=(const DrawingPathData&) = delete;

    // Where n new elements go at the end of an array; *first is the index of the first.
    int32_t* AppendCommands(uint32_t n, uint32_t* first) { return Append(m_integers, n, first); }
    float* AppendCoordinates(uint32_t n, uint32_t* first) { return Append(m_floats, n, first); }
    float* AppendTexture(uint32_t n, uint32_t* first) { return Append(m_texture, n, first); }
    // Every count to 0; the storage stays.
    void Clear();
    // The other store's elements in place of these (the collector this store reports to stays).
    void CopyFrom(const DrawingPathData& other);

    const PathArray<int32_t>& Integers() const { return m_integers; }
    const PathArray<float>& Floats() const { return m_floats; }
    const PathArray<float>& Texture() const { return m_texture; }
    // Bytes of the three arrays' storage.
    size_t StorageBytes() const;

    // The collector told of the storage from now on (null: none); what was reported elsewhere
    // is taken back there.
    void SetMemoryReport(zvm::GC* gc);
    zvm::GC* MemoryReport() const { return m_gc; }

private:
    template <typename T>
    T* Append(PathArray<T>& array, uint32_t n, uint32_t* first);
    template <typename T>
    void Reserve(PathArray<T>& array, uint64_t count);
    void UpdateMemoryReport();

    PathArray<int32_t> m_integers;
    PathArray<float> m_floats;
    PathArray<float> m_texture;
    zvm::GC* m_gc = nullptr;
    size_t m_reportedBytes = 0;
};
