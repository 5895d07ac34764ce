#pragma once

#include <map>
#include <string>

#include "core/ZorvelString16.h"
#include "core/ZorvelString16Heap.h"
#include "standins/GC.h"

// A player's string heap for tests: its own collector, empty string and intern table.
class TestString16Heap : public ZorvelString16Heap {
public:
    TestString16Heap();
    ~TestString16Heap() override;
    GC* gc() override { return &m_gc; }
    ZorvelString16* EmptyString16() override { return m_empty; }
    ZorvelString16* InternString16(ZorvelString16* s) override;

private:
    GC m_gc{GCConfig()};
    ZorvelString16* m_empty;
    std::map<std::u16string, ZorvelString16*> m_interned;
};
