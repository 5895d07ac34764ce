#pragma once

#include "rtmfp/RtmfpList.h"

// Both ends included; begin <= end.
class Range : public RtmfpObject {
public:
    Range(uint64_t begin, uint64_t end) : m_begin(begin), m_end(end) {}
    void extend(uint64_t a, uint64_t b);
    // Whether [a, b] overlaps this range or lies right next to it.
    bool touches(uint64_t a, uint64_t b) const;

    uint64_t m_begin;
    uint64_t m_end;
};

// A set of 64-bit numbers as ascending ranges that neither overlap nor touch.
class RangeSet : public RtmfpObject {
public:
    using VisitRange = bool (*)(uint64_t begin, uint64_t end, void* context);
    using VisitIndex = bool (*)(uint64_t n, void* context);

    RangeSet();

    bool contains(uint64_t n) const;
    bool add(uint64_t n) { return addRange(n, n); }
    bool addRange(uint64_t a, uint64_t b);
    bool removeIndex(uint64_t n) { return removeRange(n, n); }
    bool removeRange(uint64_t a, uint64_t b);
    bool addAll(const RangeSet* other);
    bool removeAll(const RangeSet* other);
    bool intersect(const RangeSet* other);
    bool addComplementOf(const RangeSet* other);
    void clear() { m_ranges.clear(); }

    uint64_t lowest() const;
    uint64_t highest() const;
    const Range* firstRange() const { return static_cast<const Range*>(m_ranges.first()); }
    const Range* lastRange() const { return static_cast<const Range*>(m_ranges.last()); }
    bool isEmpty() const { return m_ranges.count() == 0; }
    int32_t rangeCount() const { return m_ranges.count(); }
    // Saturates: the full set answers 2^64 - 1.
    uint64_t size() const;

    bool forEachRange(VisitRange visit, void* context) const;
    bool forEachIndex(VisitIndex visit, void* context) const;

private:
    bool insertNew(uint64_t a, uint64_t b, int32_t index, bool after);

    RtmfpList m_ranges;
};

class CountedRange : public RtmfpObject {
public:
    CountedRange(uint64_t begin, uint64_t end, int32_t count) : m_begin(begin), m_end(end), m_count(count) {}

    uint64_t m_begin;
    uint64_t m_end;
    int32_t m_count;
};

// Counts, for every number, how many added sets contained it.
class CountedRangeSet : public RtmfpObject {
public:
    CountedRangeSet();

    bool addRange(uint64_t a, uint64_t b);
    bool addSet(const RangeSet* set);
    void clear() { m_ranges.clear(); }
    // The set's ranges split at the counted boundaries, appended to out (which retains them) in
    // ascending order with their counts; parts nobody counted carry 0.
    bool countsFor(const RangeSet* set, RtmfpList* out) const;
    const RtmfpList& ranges() const { return m_ranges; }

private:
    RtmfpList m_ranges;
};
