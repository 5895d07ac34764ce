#include "rtmfp/RangeSet.h"

namespace {
constexpr uint64_t kMax = UINT64_MAX;

Range* rangeAt(const RtmfpList& list, int32_t index) { return static_cast<Range*>(list.itemAt(index)); }
CountedRange* countedAt(const RtmfpList& list, int32_t index) { return static_cast<CountedRange*>(list.itemAt(index)); }

// Inserts a fresh counted object into a retaining list, handing the list our reference.
template <typename T>
bool insertInto(RtmfpList& list, T* object, int32_t index, bool after) {
    const bool ok = list.insert(object, index, after) >= 0;
    object->release();
    return ok;
}
}  // namespace

void Range::extend(uint64_t a, uint64_t b) {
    if (a > b) return;
    if (a < m_begin) m_begin = a;
    if (b > m_end) m_end = b;
}

bool Range::touches(uint64_t a, uint64_t b) const {
    return (a == 0 || a - 1 <= m_end) && (b == kMax || b + 1 >= m_begin);
}

RangeSet::RangeSet() : m_ranges(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny) {}

bool RangeSet::contains(uint64_t n) const {
    for (int32_t i = m_ranges.next(0); i > 0; i = m_ranges.next(i)) {
        const Range* r = rangeAt(m_ranges, i);
        if (n < r->m_begin) return false;
        if (n <= r->m_end) return true;
    }
    return false;
}

bool RangeSet::insertNew(uint64_t a, uint64_t b, int32_t index, bool after) {
    return insertInto(m_ranges, new Range(a, b), index, after);
}

bool RangeSet::addRange(uint64_t a, uint64_t b) {
    if (a > b) return true;
    for (int32_t i = m_ranges.prev(0); i > 0; i = m_ranges.prev(i)) {
        Range* r = rangeAt(m_ranges, i);
        if (r->touches(a, b)) {
            r->extend(a, b);
            for (int32_t j = m_ranges.prev(i); j > 0; j = m_ranges.prev(i)) {
                const Range* before = rangeAt(m_ranges, j);
                if (!r->touches(before->m_begin, before->m_end)) break;
                r->extend(before->m_begin, before->m_end);
                m_ranges.remove(j);
            }
            return true;
        }
        if (r->m_end < a) return insertNew(a, b, i, true);
    }
    return insertNew(a, b, 0, true);
}

bool RangeSet::removeRange(uint64_t a, uint64_t b) {
    if (b < a) return true;
    for (int32_t i = m_ranges.next(0); i > 0;) {
        Range* r = rangeAt(m_ranges, i);
        const int32_t following = m_ranges.next(i);
        if (r->m_end < a) {
            i = following;
            continue;
        }
        if (r->m_begin > b) break;
        if (r->m_begin < a) {
            if (r->m_end > b) {
                if (!insertNew(b + 1, r->m_end, i, true)) return false;
                r->m_end = a - 1;
                return true;
            }
            r->m_end = a - 1;
        } else if (r->m_end > b) {
            r->m_begin = b + 1;
            return true;
        } else {
            m_ranges.remove(i);
        }
        i = following;
    }
    return true;
}

bool RangeSet::addAll(const RangeSet* other) {
    if (other == nullptr || other == this) return true;
    bool ok = true;
    for (int32_t i = other->m_ranges.next(0); i > 0; i = other->m_ranges.next(i)) {
        const Range* r = rangeAt(other->m_ranges, i);
        ok = addRange(r->m_begin, r->m_end) && ok;
    }
    return ok;
}

bool RangeSet::removeAll(const RangeSet* other) {
    if (other == nullptr) return true;
    if (other == this) {
        clear();
        return true;
    }
    bool ok = true;
    for (int32_t i = other->m_ranges.next(0); i > 0; i = other->m_ranges.next(i)) {
        const Range* r = rangeAt(other->m_ranges, i);
        ok = removeRange(r->m_begin, r->m_end) && ok;
    }
    return ok;
}

bool RangeSet::intersect(const RangeSet* other) {
    if (other == this) return true;
    RangeSet* complement = new RangeSet();
    bool ok = complement->addComplementOf(other);
    ok = ok && removeAll(complement);
    complement->release();
    return ok;
}

bool RangeSet::addComplementOf(const RangeSet* other) {
    RangeSet* full = new RangeSet();
    bool ok = full->addRange(0, kMax);
    ok = ok && full->removeAll(other);
    ok = ok && addAll(full);
    full->release();
    return ok;
}

uint64_t RangeSet::lowest() const {
    const Range* r = firstRange();
    return r != nullptr ? r->m_begin : 0;
}

uint64_t RangeSet::highest() const {
    const Range* r = lastRange();
    return r != nullptr ? r->m_end : 0;
}

uint64_t RangeSet::size() const {
    uint64_t total = 0;
    for (int32_t i = m_ranges.next(0); i > 0; i = m_ranges.next(i)) {
        const Range* r = rangeAt(m_ranges, i);
        const uint64_t span = r->m_end - r->m_begin;  // one less than the members
        if (span >= kMax - total) return kMax;
        total += span + 1;
    }
    return total;
}

bool RangeSet::forEachRange(VisitRange visit, void* context) const {
    bool answer = true;
    for (int32_t i = m_ranges.next(0); i > 0 && answer; i = m_ranges.next(i)) {
        const Range* r = rangeAt(m_ranges, i);
        answer = visit(r->m_begin, r->m_end, context);
    }
    return answer;
}

bool RangeSet::forEachIndex(VisitIndex visit, void* context) const {
    for (int32_t i = m_ranges.next(0); i > 0; i = m_ranges.next(i)) {
        const Range* r = rangeAt(m_ranges, i);
        for (uint64_t n = r->m_begin;; ++n) {
            if (!visit(n, context)) return false;
            if (n == r->m_end) break;
        }
    }
    return true;
}

CountedRangeSet::CountedRangeSet() : m_ranges(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny) {}

bool CountedRangeSet::addRange(uint64_t a, uint64_t b) {
    if (a > b) return true;
    int32_t i = m_ranges.next(0);
    while (i > 0) {
        CountedRange* x = countedAt(m_ranges, i);
        if (x->m_end < a) {
            i = m_ranges.next(i);
            continue;
        }
        if (x->m_begin > b) break;
        if (a < x->m_begin) {
            if (!insertInto(m_ranges, new CountedRange(a, x->m_begin - 1, 1), i, false)) return false;
            a = x->m_begin;
        }
        if (x->m_begin < a) {
            if (!insertInto(m_ranges, new CountedRange(x->m_begin, a - 1, x->m_count), i, false)) return false;
            x->m_begin = a;
        }
        if (x->m_end > b) {
            if (!insertInto(m_ranges, new CountedRange(b + 1, x->m_end, x->m_count), i, true)) return false;
            x->m_end = b;
            ++x->m_count;
            return true;
        }
        ++x->m_count;
        if (x->m_end == kMax || x->m_end == b) return true;
        a = x->m_end + 1;
        i = m_ranges.next(i);
    }
    // What is left goes before the range the walk stopped at, or at the end.
    return insertInto(m_ranges, new CountedRange(a, b, 1), i > 0 ? i : 0, false);
}

bool CountedRangeSet::addSet(const RangeSet* set) {
    if (set == nullptr) return false;
    struct Add {
        CountedRangeSet* self;
        bool ok;
    } add{this, true};
    set->forEachRange(
        [](uint64_t begin, uint64_t end, void* context) {
            auto* a = static_cast<Add*>(context);
            a->ok = a->self->addRange(begin, end) && a->ok;
            return true;
        },
        &add);
    return add.ok;
}

bool CountedRangeSet::countsFor(const RangeSet* set, RtmfpList* out) const {
    if (set == nullptr || out == nullptr) return false;
    struct Walk {
        const RtmfpList* counted;
        RtmfpList* out;
        bool ok;
    } walk{&m_ranges, out, true};
    set->forEachRange(
        [](uint64_t a, uint64_t b, void* context) {
            auto* w = static_cast<Walk*>(context);
            auto emit = [w](uint64_t begin, uint64_t end, int32_t count) {
                w->ok = insertInto(*w->out, new CountedRange(begin, end, count), 0, false) && w->ok;
                return end != kMax;
            };
            for (int32_t i = w->counted->next(0); i > 0; i = w->counted->next(i)) {
                const CountedRange* x = countedAt(*w->counted, i);
                if (x->m_end < a) continue;
                if (x->m_begin > b) break;
                if (a < x->m_begin) {
                    emit(a, x->m_begin - 1, 0);
                    a = x->m_begin;
                }
                const uint64_t end = x->m_end < b ? x->m_end : b;
                if (!emit(a, end, x->m_count)) return false;
                if (end == b) return true;
                a = end + 1;
            }
            return emit(a, b, 0);
        },
        &walk);
    return walk.ok;
}
