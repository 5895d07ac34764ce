#pragma once

#include "rtmfp/RtmfpList.h"

// A list that keeps the total size of its items; exact while items do not change size inside it.
class SummedList : public RtmfpList {
public:
    using SizeFunction = uint32_t (*)(void* item);

    SummedList(ItemFunction retain, ItemFunction release, SizeFunction size);
    int32_t insert(void* item, int32_t index, bool after) override;
    bool remove(int32_t index) override;
    uint32_t total() const { return m_total; }

private:
    SizeFunction m_size;
    uint32_t m_total = 0;
};
