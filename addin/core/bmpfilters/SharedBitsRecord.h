#pragma once

#include <cstdint>
#include <vector>

class BitmapDataStore;
class SBitmap;

// The bitmap data stores that show one bitmap character's bits until they write to them, kept by
// the character (SBitmap::m_shareRecord). The count is 1 for the record and 1 for each store.
struct SharedBitsRecord {
    SBitmap* source = nullptr;
    int32_t count = 1;
    std::vector<BitmapDataStore*> stores;

    // The character's record, made on first use, with the store added.
    static SharedBitsRecord* Join(SBitmap* source, BitmapDataStore* store);
    // Takes the store out; the record goes with its last store.
    void Leave(BitmapDataStore* store);
};
