#pragma once
// The bulk data of a drawing's paths and triangle meshes: path commands or triangle indices,
// coordinates or vertices in twips, and texture coordinates, each a DependentWordArray that
// command-list entries address by (first, end) ranges. Each array holds room for 128 elements
// from the start and grows to what is asked plus a quarter; a capacity of 2^30 elements or more
// stops the heap as an object too large. The capacities (in elements) are reported to the
// collector given as memory its display object holds.

#include <cstddef>
#include <cstdint>

#include "core/sdisplay/DrawingContainers.h"

namespace zvm {
class GC;
}

// One array of a drawing's path data.
template <typename T>
using PathArray = DependentWordArray<T>;

class DrawingCommandStore {
public:
    static constexpr uint32_t kInitialCapacity = 128;
    // The collector's count of memory the player's objects hold.
    static constexpr int kDependentKind = PathArray<int32_t>::kDependentCounter;

    DrawingCommandStore();
    DrawingCommandStore(const DrawingCommandStore&) = delete;
    DrawingCommandStore& operator=(const DrawingCommandStore&) = delete;

    // Where n new elements go at the end of an array; *first is the index of the first.
    int32_t* AppendCommands(uint32_t n, uint32_t* first) { return Append(m_integers, n, first); }
    float* AppendCoordinates(uint32_t n, uint32_t* first) { return Append(m_floats, n, first); }
    float* AppendTexture(uint32_t n, uint32_t* first) { return Append(m_texture, n, first); }
    // Every count to 0; the storage stays.
    void Clear();
    // The other store's elements in place of these (the collector this store reports to stays).
    void CopyFrom(const DrawingCommandStore& other);

    const PathArray<int32_t>& Integers() const { return m_integers; }
    const PathArray<float>& Floats() const { return m_floats; }
    const PathArray<float>& Texture() const { return m_texture; }
    // Elements the three arrays hold room for: what the collector is told.
    size_t ReportedElements() const;

    // The collector told of the storage from now on (null: none); what was reported elsewhere
    // is taken back there.
    void SetMemoryReport(zvm::GC* gc);
    zvm::GC* MemoryReport() const { return m_integers.collector(); }

private:
    template <typename T>
    static T* Append(PathArray<T>& array, uint32_t n, uint32_t* first);

    PathArray<int32_t> m_integers{nullptr};
    PathArray<float> m_floats{nullptr};
    PathArray<float> m_texture{nullptr};
};
