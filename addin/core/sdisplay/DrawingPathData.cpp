#include "core/sdisplay/DrawingPathData.h"

#include <algorithm>
#include <cstring>

#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

DrawingPathData::~DrawingPathData() { SetMemoryReport(nullptr); }

template <typename T>
void DrawingPathData::Reserve(PathArray<T>& array, uint64_t count) {
    if (count <= array.m_capacity) return;
    if (count > kMaxCapacity) zvm::GCHeap::signalObjectTooLarge();
    uint64_t capacity = kInitialCapacity;
    if (count > capacity)
        capacity = std::min<uint64_t>(count + std::max<uint64_t>(count / 4, kMinGrowth), kMaxCapacity);
    // Not zeroed: every element is written before it is counted.
    std::unique_ptr<T[]> items(new T[capacity]);
    if (array.m_count > 0) std::memcpy(items.get(), array.m_items.get(), sizeof(T) * array.m_count);
    array.m_items = std::move(items);
    array.m_capacity = static_cast<uint32_t>(capacity);
    UpdateMemoryReport();
}

template <typename T>
T* DrawingPathData::Append(PathArray<T>& array, uint32_t n, uint32_t* first) {
    Reserve(array, uint64_t{array.m_count} + n);
    *first = array.m_count;
    array.m_count += n;
    return array.m_items.get() + *first;
}

template int32_t* DrawingPathData::Append(PathArray<int32_t>&, uint32_t, uint32_t*);
template float* DrawingPathData::Append(PathArray<float>&, uint32_t, uint32_t*);

void DrawingPathData::Clear() { m_integers.m_count = m_floats.m_count = m_texture.m_count = 0; }

void DrawingPathData::CopyFrom(const DrawingPathData& other) {
    auto copy = [this](auto& to, const auto& from) {
        to.m_count = 0;
        Reserve(to, from.m_count);
        if (from.m_count > 0) std::memcpy(to.m_items.get(), from.m_items.get(), sizeof(to.m_items[0]) * from.m_count);
        to.m_count = from.m_count;
    };
    copy(m_integers, other.m_integers);
    copy(m_floats, other.m_floats);
    copy(m_texture, other.m_texture);
}

size_t DrawingPathData::StorageBytes() const {
    return sizeof(int32_t) * m_integers.m_capacity +
           sizeof(float) * (size_t{m_floats.m_capacity} + m_texture.m_capacity);
}

void DrawingPathData::SetMemoryReport(zvm::GC* gc) {
    if (gc == m_gc) return;
    if (m_gc != nullptr && m_reportedBytes > 0) m_gc->signalDependentDeallocation(m_reportedBytes, kDependentKind);
    m_reportedBytes = 0;
    m_gc = gc;
    UpdateMemoryReport();
}

void DrawingPathData::UpdateMemoryReport() {
    if (m_gc == nullptr) return;
    const size_t held = StorageBytes();
    if (held > m_reportedBytes) m_gc->signalDependentAllocation(held - m_reportedBytes, kDependentKind);
    if (held < m_reportedBytes) m_gc->signalDependentDeallocation(m_reportedBytes - held, kDependentKind);
    m_reportedBytes = held;
}
