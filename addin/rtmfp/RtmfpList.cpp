#include "rtmfp/RtmfpList.h"

#include <algorithm>
#include <cstring>

namespace {
void noItemFunction(void*) {}
}  // namespace

RtmfpList::RtmfpList(ItemFunction retain, ItemFunction release)
    : m_retain(retain != nullptr ? retain : noItemFunction), m_release(release != nullptr ? release : noItemFunction),
      m_cells(m_inline) {
    std::memset(m_inline, 0, sizeof(m_inline));
    m_cells[kUsedHead] = {kUsedHead, kUsedHead, nullptr, false};
    m_cells[kFreeHead] = {2, 3, nullptr, true};
    m_cells[2] = {3, kFreeHead, nullptr, true};
    m_cells[3] = {kFreeHead, 2, nullptr, true};
}

RtmfpList::~RtmfpList() {
    clear();
    if (m_cells != m_inline) RtmfpFree(m_cells);
}

void RtmfpList::clear() {
    while (m_count > 0) remove(m_cells[kUsedHead].next);
}

void RtmfpList::unlink(int32_t index) {
    Cell& cell = m_cells[index];
    m_cells[cell.prev].next = cell.next;
    m_cells[cell.next].prev = cell.prev;
}

void RtmfpList::linkAfter(int32_t index, int32_t at) {
    Cell& cell = m_cells[index];
    cell.prev = at;
    cell.next = m_cells[at].next;
    m_cells[cell.next].prev = index;
    m_cells[at].next = index;
}

bool RtmfpList::grow() {
    if (m_used >= m_capacity) {
        const int32_t capacity = std::max(16, m_capacity * 3 / 2 + 2);
        if (capacity <= m_capacity) return false;
        Cell* cells;
        if (m_cells == m_inline) {
            cells = static_cast<Cell*>(RtmfpAllocZeroed(sizeof(Cell) * static_cast<uint64_t>(capacity)));
            if (cells == nullptr) return false;
            std::memcpy(cells, m_inline, sizeof(m_inline));
        } else {
            cells = static_cast<Cell*>(RtmfpRealloc(m_cells, sizeof(Cell) * static_cast<uint64_t>(capacity)));
            if (cells == nullptr) return false;
        }
        m_cells = cells;
        m_capacity = capacity;
    }
    const int32_t end = std::min(m_capacity, m_used + 16);
    for (; m_used < end; ++m_used) {
        m_cells[m_used] = {0, 0, nullptr, true};
        linkAfter(m_used, m_cells[kFreeHead].prev);
    }
    return true;
}

int32_t RtmfpList::insert(void* item, int32_t index, bool after) {
    if (index != kUsedHead && !validItem(index)) return -1;
    if (m_cells[kFreeHead].next == kFreeHead && !grow()) return -1;
    const int32_t cell = m_cells[kFreeHead].next;
    unlink(cell);
    m_cells[cell].free = false;
    m_cells[cell].item = item;
    linkAfter(cell, after ? index : m_cells[index].prev);
    ++m_count;
    m_retain(item);
    return cell;
}

bool RtmfpList::remove(int32_t index) {
    if (!validItem(index)) return false;
    void* item = m_cells[index].item;
    unlink(index);
    m_cells[index].free = true;
    m_cells[index].item = nullptr;
    linkAfter(index, m_cells[kFreeHead].prev);
    --m_count;
    m_release(item);
    return true;
}

void* RtmfpList::first() const { return m_count > 0 ? m_cells[m_cells[kUsedHead].next].item : nullptr; }

void* RtmfpList::last() const { return m_count > 0 ? m_cells[m_cells[kUsedHead].prev].item : nullptr; }

void* RtmfpList::itemAt(int32_t index) const { return validItem(index) ? m_cells[index].item : nullptr; }

int32_t RtmfpList::next(int32_t index) const {
    return index == kUsedHead || validItem(index) ? m_cells[index].next : -1;
}

int32_t RtmfpList::prev(int32_t index) const {
    return index == kUsedHead || validItem(index) ? m_cells[index].prev : -1;
}

int32_t RtmfpList::indexOf(const void* item) const {
    for (int32_t i = m_cells[kUsedHead].next; i != kUsedHead; i = m_cells[i].next) {
        if (m_cells[i].item == item) return i;
    }
    return -1;
}

bool RtmfpList::isItemIndex(int32_t index) const { return validItem(index); }

bool RtmfpList::appendAll(const RtmfpList* other) {
    if (other == nullptr) return false;
    // Our own items appended to ourselves: stop at the last item present at the start.
    const int32_t stop = other->m_cells[kUsedHead].prev;
    for (int32_t i = other->m_cells[kUsedHead].next; i != kUsedHead; i = other->m_cells[i].next) {
        if (appendItem(other->m_cells[i].item) < 0) return false;
        if (i == stop) break;
    }
    return true;
}

bool RtmfpList::moveTo(int32_t index, bool front) {
    if (index == kUsedHead) return true;
    if (!validItem(index)) return false;
    unlink(index);
    linkAfter(index, front ? kUsedHead : m_cells[kUsedHead].prev);
    return true;
}

bool RtmfpList::rotateAfter(int32_t index) {
    if (index == kUsedHead) return true;
    if (!validItem(index)) return false;
    unlink(kUsedHead);
    linkAfter(kUsedHead, index);
    return true;
}
