#include "core/sdisplay/DrawingCommandStore.h"

#include <cstring>

#include "vm/memory/GCHeap.h"

DrawingCommandStore::DrawingCommandStore() {
    m_integers.EnsureCapacity(kInitialCapacity);
    m_floats.EnsureCapacity(kInitialCapacity);
    m_texture.EnsureCapacity(kInitialCapacity);
}

template <typename T>
T* DrawingCommandStore::Append(PathArray<T>& array, uint32_t n, uint32_t* first) {
    const uint64_t count = uint64_t{array.count()} + n;
    if (count > UINT32_MAX) zvm::GCHeap::signalObjectTooLarge();
    // Not zeroed: every element is written before it is read.
    array.EnsureCapacity(static_cast<uint32_t>(count));
    *first = array.count();
    array.Grow(n);
    return array.data() + *first;
}

template int32_t* DrawingCommandStore::Append(PathArray<int32_t>&, uint32_t, uint32_t*);
template float* DrawingCommandStore::Append(PathArray<float>&, uint32_t, uint32_t*);

void DrawingCommandStore::Clear() {
    m_integers.SetCount(0);
    m_floats.SetCount(0);
    m_texture.SetCount(0);
}

void DrawingCommandStore::CopyFrom(const DrawingCommandStore& other) {
    auto copy = [](auto& to, const auto& from) {
        to.SetCount(0);
        to.EnsureCapacity(from.count());
        if (from.count() > 0) std::memcpy(to.data(), from.data(), sizeof(*from.data()) * from.count());
        to.Grow(from.count());
    };
    copy(m_integers, other.m_integers);
    copy(m_floats, other.m_floats);
    copy(m_texture, other.m_texture);
}

size_t DrawingCommandStore::ReportedElements() const {
    return size_t{m_integers.capacity()} + m_floats.capacity() + m_texture.capacity();
}

void DrawingCommandStore::SetMemoryReport(zvm::GC* gc) {
    m_integers.SetCollector(gc);
    m_floats.SetCollector(gc);
    m_texture.SetCollector(gc);
}
