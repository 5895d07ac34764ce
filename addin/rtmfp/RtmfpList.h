#pragma once

#include "rtmfp/RtmfpObject.h"

// A doubly-linked list whose links are indices into one cell array, so that the index of an
// element stays valid until that element is removed. Index 0 is the head (as a position) and the
// end (as a result of next and prev); -1 is invalid.
class RtmfpList : public RtmfpObject {
public:
    using ItemFunction = void (*)(void* item);

    explicit RtmfpList(ItemFunction retain = nullptr, ItemFunction release = nullptr);
    ~RtmfpList() override;

    // The item goes after or before the cell at index (0 or a used cell); its new index or -1.
    virtual int32_t insert(void* item, int32_t index, bool after);
    virtual bool remove(int32_t index);

    int32_t insertAfter(void* item, int32_t index) { return insert(item, index, true); }
    int32_t insertBefore(void* item, int32_t index) { return insert(item, index, false); }
    int32_t appendItem(void* item) { return insert(item, 0, false); }
    int32_t prepend(void* item) { return insert(item, 0, true); }
    bool removeFirst() { return count() > 0 && remove(next(0)); }
    bool removeLast() { return count() > 0 && remove(prev(0)); }
    void clear();

    int32_t count() const { return m_count; }
    void* first() const;
    void* last() const;
    void* itemAt(int32_t index) const;
    int32_t next(int32_t index) const;
    int32_t prev(int32_t index) const;
    int32_t indexOf(const void* item) const;
    bool isItemIndex(int32_t index) const;
    int32_t capacity() const { return m_capacity; }

    bool appendAll(const RtmfpList* other);
    bool moveToFront(int32_t index) { return moveTo(index, true); }
    bool moveToBack(int32_t index) { return moveTo(index, false); }
    // The cell at index becomes the last and its successor the first.
    bool rotateAfter(int32_t index);

private:
    struct Cell {
        int32_t next;
        int32_t prev;
        void* item;
        bool free;
    };
    static constexpr int32_t kInlineCells = 4;
    static constexpr int32_t kUsedHead = 0;
    static constexpr int32_t kFreeHead = 1;

    bool grow();
    bool moveTo(int32_t index, bool front);
    void unlink(int32_t index);
    void linkAfter(int32_t index, int32_t at);
    bool validItem(int32_t index) const { return index > kFreeHead && index < m_used && !m_cells[index].free; }

    int32_t m_capacity = kInlineCells;
    int32_t m_used = kInlineCells;
    int32_t m_count = 0;
    ItemFunction m_retain;
    ItemFunction m_release;
    Cell* m_cells;
    Cell m_inline[kInlineCells];
};
