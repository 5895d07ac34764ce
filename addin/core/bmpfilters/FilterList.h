#pragma once

#include <cstdint>

class BitmapFilter;
class SParser;

// The ordered filters of a display object, linked through their next and prev members; the list
// owns them.
class FilterList {
public:
    FilterList() = default;
    ~FilterList() { Clear(); }
    FilterList(const FilterList&) = delete;
    FilterList& operator=(const FilterList&) = delete;

    // Links the filter behind the tail (broken invariants are logged; the filter is linked anyway).
    void Append(BitmapFilter* filter);
    void Clear();
    // Appends the filters of a tag's filter list; the parser position after the list, or 0 when
    // the data ends early (the filters read so far stay).
    int32_t ReadFromParser(SParser* parser);
    // Clears this list and appends clones of the other's filters.
    FilterList& Assign(const FilterList& other);
    static bool Equals(const FilterList& a, const FilterList& b);

    BitmapFilter* head = nullptr;
    BitmapFilter* tail = nullptr;
    int32_t count = 0;
};
