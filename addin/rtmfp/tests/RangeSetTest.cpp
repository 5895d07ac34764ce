#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "rtmfp/RangeSet.h"
#include "rtmfp/RtmfpBitVector.h"

namespace {
using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
constexpr uint64_t kMax = UINT64_MAX;

Ranges rangesOf(const RangeSet& set) {
    Ranges out;
    set.forEachRange(
        [](uint64_t b, uint64_t e, void* context) {
            static_cast<Ranges*>(context)->emplace_back(b, e);
            return true;
        },
        &out);
    return out;
}

RangeSet* make(const Ranges& ranges) {
    auto* set = new RangeSet();
    for (auto [b, e] : ranges) set->addRange(b, e);
    return set;
}

struct Counted {
    uint64_t begin, end;
    int32_t count;
    bool operator==(const Counted&) const = default;
};
std::vector<Counted> countedOf(const RtmfpList& list) {
    std::vector<Counted> out;
    for (int32_t i = list.next(0); i > 0; i = list.next(i)) {
        auto* r = static_cast<CountedRange*>(list.itemAt(i));
        out.push_back({r->m_begin, r->m_end, r->m_count});
    }
    return out;
}
}  // namespace

TEST(RangeSetTest, AddAndRemoveMergeAndSplit) {
    struct Case {
        Ranges start;
        bool add;
        uint64_t a, b;
        Ranges result;
    };
    const Case cases[] = {
        {{{0, 4}, {10, 20}}, true, 5, 9, {{0, 20}}},
        {{{0, 4}, {10, 20}}, true, 6, 8, {{0, 4}, {6, 8}, {10, 20}}},
        {{{10, 20}}, true, 0, 8, {{0, 8}, {10, 20}}},
        {{{10, 20}, {30, 40}, {50, 60}}, true, 15, 49, {{10, 60}}},
        {{{5, 6}}, true, kMax - 1, kMax, {{5, 6}, {kMax - 1, kMax}}},
        {{{0, 0}, {kMax, kMax}}, true, 1, kMax - 1, {{0, kMax}}},
        {{{0, 9}}, false, 5, 5, {{0, 4}, {6, 9}}},
        {{{0, 9}, {20, 29}}, false, 5, 24, {{0, 4}, {25, 29}}},
        {{{0, 9}, {20, 29}}, false, 0, 29, {}},
        {{{0, kMax}}, false, 0, 0, {{1, kMax}}},
        {{{0, kMax}}, false, kMax, kMax, {{0, kMax - 1}}},
        {{{3, 4}}, false, 9, 2, {{3, 4}}},
    };
    for (const Case& c : cases) {
        RangeSet* set = make(c.start);
        if (c.add) {
            set->addRange(c.a, c.b);
        } else {
            set->removeRange(c.a, c.b);
        }
        EXPECT_EQ(rangesOf(*set), c.result) << c.a << ".." << c.b;
        set->release();
    }
}

TEST(RangeSetTest, AgreesWithASetOfNumbersUnderRandomWork) {
    RangeSet* set = new RangeSet();
    std::set<uint64_t> model;
    uint32_t seed = 12345;
    auto random = [&seed](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 3000; ++step) {
        const uint64_t a = random(200), b = a + random(12);
        if (random(3) != 0) {
            set->addRange(a, b);
            for (uint64_t n = a; n <= b; ++n) model.insert(n);
        } else {
            set->removeRange(a, b);
            for (uint64_t n = a; n <= b; ++n) model.erase(n);
        }
    }
    std::vector<uint64_t> members;
    set->forEachIndex(
        [](uint64_t n, void* context) {
            static_cast<std::vector<uint64_t>*>(context)->push_back(n);
            return true;
        },
        &members);
    EXPECT_EQ(members, std::vector<uint64_t>(model.begin(), model.end()));
    EXPECT_EQ(set->size(), model.size());
    // Ranges neither overlap nor touch.
    const Ranges ranges = rangesOf(*set);
    for (size_t i = 1; i < ranges.size(); ++i) EXPECT_GT(ranges[i].first, ranges[i - 1].second + 1);
    for (uint64_t n = 0; n < 220; ++n) EXPECT_EQ(set->contains(n), model.count(n) == 1) << n;
    set->release();
}

TEST(RangeSetTest, SetOperationsAndSizes) {
    RangeSet* full = make({{0, kMax}});
    EXPECT_EQ(full->size(), kMax);
    RangeSet* sparse = make({{3, 3}, {7, 9}});
    EXPECT_EQ(sparse->size(), 4u);
    EXPECT_EQ(sparse->lowest(), 3u);
    EXPECT_EQ(sparse->highest(), 9u);

    RangeSet* a = make({{0, 9}});
    RangeSet* b = make({{5, 20}});
    a->intersect(b);
    EXPECT_EQ(rangesOf(*a), (Ranges{{5, 9}}));

    RangeSet* complement = new RangeSet();
    complement->addComplementOf(sparse);
    EXPECT_EQ(rangesOf(*complement), (Ranges{{0, 2}, {4, 6}, {10, kMax}}));
    complement->addAll(sparse);
    EXPECT_EQ(rangesOf(*complement), (Ranges{{0, kMax}}));
    complement->removeAll(complement);
    EXPECT_TRUE(complement->isEmpty());
    EXPECT_EQ(complement->lowest(), 0u);

    // Counting the members of a range that ends at the top stops after it.
    RangeSet* top = make({{kMax - 2, kMax}});
    int visits = 0;
    top->forEachIndex(
        [](uint64_t, void* context) {
            ++*static_cast<int*>(context);
            return true;
        },
        &visits);
    EXPECT_EQ(visits, 3);
    for (RangeSet* s : {full, sparse, a, b, complement, top}) s->release();
}

TEST(CountedRangeSetTest, CountsOverlapsAndReportsCoverage) {
    CountedRangeSet counted;
    counted.addRange(0, 9);
    counted.addRange(5, 14);
    EXPECT_EQ(countedOf(counted.ranges()), (std::vector<Counted>{{0, 4, 1}, {5, 9, 2}, {10, 14, 1}}));
    RangeSet* query = make({{3, 20}});
    RtmfpList out(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
    EXPECT_TRUE(counted.countsFor(query, &out));
    EXPECT_EQ(countedOf(out), (std::vector<Counted>{{3, 4, 1}, {5, 9, 2}, {10, 14, 1}, {15, 20, 0}}));

    // A range inside one counted range splits it in three; one across several fills the gaps.
    counted.addRange(6, 7);
    counted.addRange(20, 22);
    counted.addRange(12, 25);
    EXPECT_EQ(countedOf(counted.ranges()), (std::vector<Counted>{{0, 4, 1},
                                                                 {5, 5, 2},
                                                                 {6, 7, 3},
                                                                 {8, 9, 2},
                                                                 {10, 11, 1},
                                                                 {12, 14, 2},
                                                                 {15, 19, 1},
                                                                 {20, 22, 2},
                                                                 {23, 25, 1}}));
    CountedRangeSet top;
    top.addRange(kMax - 1, kMax);
    top.addRange(0, kMax);
    EXPECT_EQ(countedOf(top.ranges()), (std::vector<Counted>{{0, kMax - 2, 1}, {kMax - 1, kMax, 2}}));
    RtmfpList all(RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
    RangeSet* full = make({{0, kMax}});
    top.countsFor(full, &all);
    EXPECT_EQ(countedOf(all), (std::vector<Counted>{{0, kMax - 2, 1}, {kMax - 1, kMax, 2}}));
    query->release();
    full->release();
}

TEST(RtmfpBitVectorTest, ResizeKeepsAndClearsBits) {
    RtmfpBitVector bits(12);
    for (uint64_t i = 0; i < 12; ++i) EXPECT_TRUE(bits.setBit(true, i));
    EXPECT_FALSE(bits.setBit(true, 12));
    EXPECT_EQ(bits.bytes()[1], 0x0f);
    EXPECT_TRUE(bits.resize(9));
    EXPECT_EQ(bits.byteLength(), 2u);
    EXPECT_EQ(bits.bytes()[1], 0x01);
    EXPECT_EQ(bits.testBit(8), 1);
    EXPECT_EQ(bits.testBit(9), 0);
    EXPECT_TRUE(bits.resize(12));
    EXPECT_EQ(bits.testBit(10), 0);  // cleared bits do not come back
    EXPECT_TRUE(bits.resize(30));
    EXPECT_EQ(bits.bytes()[3], 0);
    EXPECT_TRUE(bits.setBit(false, 0));
    EXPECT_EQ(bits.bytes()[0], 0xfe);
    EXPECT_TRUE(bits.resize(0));
    EXPECT_EQ(bits.bytes(), nullptr);

    const uint8_t source[] = {0x81, 0x02};
    RtmfpBitVector copy(source, 2);
    EXPECT_EQ(copy.bitCount(), 16u);
    EXPECT_EQ(copy.testBit(0), 1);
    EXPECT_EQ(copy.testBit(7), 1);
    EXPECT_EQ(copy.testBit(9), 1);
    EXPECT_FALSE(copy.assign(nullptr, 3));
    EXPECT_EQ(copy.bitCount(), 16u);
}
