#include "rtmfp/SummedList.h"

SummedList::SummedList(ItemFunction retain, ItemFunction release, SizeFunction size)
    : RtmfpList(retain, release), m_size(size) {
    if (size == nullptr) RtmfpFatal();
}

int32_t SummedList::insert(void* item, int32_t index, bool after) {
    const int32_t cell = RtmfpList::insert(item, index, after);
    if (cell >= 0) m_total += m_size(item);
    return cell;
}

bool SummedList::remove(int32_t index) {
    if (!isItemIndex(index)) return false;
    m_total -= m_size(itemAt(index));
    return RtmfpList::remove(index);
}
