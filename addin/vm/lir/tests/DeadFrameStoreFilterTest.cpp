// The dead frame store filter on hand-built units: stores overwritten or never read go; a store
// that a later load, a handler behind a throwing call, an exit, a loop's next turn, an escaping
// cell address or the interrupt stub's call can observe stays.
#include "vm/lir/DeadFrameStoreFilter.h"
#include "vm/lir/HelperSignature.h"
#include "vm/lir/LirBackwardReader.h"
#include "vm/lir/LirRecorder.h"
#include "vm/lir/testing/LirEvaluator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Op = LirOpcode;

int64_t impureHelper(int64_t value) { return value; }
int64_t pureHelper(int64_t value) { return value + 1; }
int32_t frameHelper(int64_t cells, int64_t tags) { return static_cast<int32_t>(cells ^ tags); }
const HelperSignature kImpure = HelperSignature::impure(&impureHelper);
const HelperSignature kPure = HelperSignature::pure(&pureHelper);
const HelperSignature kFrameHelper = HelperSignature::impure(&frameHelper);
// Writes value into slot (0-7) of the scratch memory.
void recordValue(int64_t* scratch, int32_t slot, int64_t value) { scratch[slot & 7] = value; }
const HelperSignature kRecord = HelperSignature::impure(&recordValue);

struct Unit {
    JitArena arena;
    LirConfig config;
    LirChunkBuffer buffer{arena};
    LirRecorder r{buffer, &config};
    LirIns* values;
    LirIns* tags;
    LirIns* p;
    LirIns* dispatcher = nullptr;
    std::vector<LirIns*> stores;  // in the order written

    Unit() {
        r.put0(Op::Start);
        values = r.putStackAlloc(4 * 8);
        tags = r.putStackAlloc(8);
        p = r.putParam(0, 0);
    }
    // Stores into cell i (or tag byte i) and remembers the store.
    void cell(int32_t i) { stores.push_back(r.putStore(Op::StoreQuad, p, values, 8 * i, kRegionFrameValues)); }
    void cellI32(int32_t i) {
        stores.push_back(r.putStore(Op::StoreI32, r.putImmI32(7, false), values, 8 * i, kRegionFrameValues));
    }
    void tag(int32_t i) { stores.push_back(r.putStore(Op::StoreI8, r.putImmI32(3, false), tags, i, kRegionFrameTags)); }
    LirIns* read(int32_t i) { return r.putLoad(Op::LoadQuad, values, 8 * i, kRegionFrameValues, kLoadNormal); }
    LirIns* readTag(int32_t i) { return r.putLoad(Op::LoadU8, tags, i, kRegionFrameTags, kLoadNormal); }
    LirIns* call(const HelperSignature& helper, std::vector<LirIns*> arguments) {
        std::reverse(arguments.begin(), arguments.end());  // last argument first
        return r.putCall(&helper, arguments.data());
    }
    void ret(LirIns* value) { r.put1(Op::RetQuad, value); }
    LirIns* condition() { return r.put1(Op::QuadToI32, p); }

    // The kept stores, by their position in stores ("0 2" keeps the first and the third).
    std::string run() {
        DeadFrameStoreFilter::Frame frame{values, tags, dispatcher};
        DeadFrameStoreFilter::Result result = DeadFrameStoreFilter::run(buffer, frame);
        std::set<LirIns*> present;
        for (LirIns* ins : LirBackwardReader::inWrittenOrder(buffer)) present.insert(ins);
        std::string kept;
        unsigned removed = 0;
        for (size_t i = 0; i < stores.size(); ++i) {
            if (present.count(stores[i]) != 0 && lirIsStore(stores[i]->opcode())) {
                kept += (kept.empty() ? "" : " ") + std::to_string(i);
            } else {
                ++removed;
            }
        }
        EXPECT_EQ(result.removed, removed);
        return kept;
    }
};

struct Case {
    const char* name;
    std::function<void(Unit&)> build;
    const char* kept;
};

TEST(DeadFrameStoreFilterTest, KeepsExactlyTheStoresSomethingCanRead) {
    const Case cases[] = {
        {"overwritten before the read",
         [](Unit& u) {
             u.cell(0);
             u.cell(0);
             u.ret(u.read(0));
         },
         "1"},
        {"a 32-bit store overwrites its cell",
         [](Unit& u) {
             u.cell(0);
             u.cellI32(0);
             u.ret(u.read(0));
         },
         "1"},
        {"never read before the return",
         [](Unit& u) {
             u.cell(1);
             u.tag(1);
             u.ret(u.p);
         },
         ""},
        {"tag bytes apart from cells",
         [](Unit& u) {
             u.tag(3);
             u.cell(3);
             u.tag(3);
             u.r.put1(Op::KeepI32, u.readTag(3));
             u.ret(u.p);
         },
         "2"},
        {"read on one side of a branch",
         [](Unit& u) {
             LirIns* join = nullptr;
             u.cell(0);
             LirIns* branch = u.r.putBranch(Op::JumpIfTrue, u.condition(), nullptr);
             u.cell(0);
             join = u.r.put0(Op::Label);
             branch->setOperand(2, join);
             u.ret(u.read(0));
         },
         "0 1"},
        {"a jump table's targets",
         [](Unit& u) {
             u.cell(0);
             u.cell(1);
             LirIns* table = u.r.putJumpTable(u.condition(), 2);
             LirIns* a = u.r.put0(Op::Label);
             u.ret(u.read(0));
             LirIns* b = u.r.put0(Op::Label);
             u.ret(u.p);
             table->jumpTableTargets()[0] = a;
             table->jumpTableTargets()[1] = b;
         },
         "0"},
        {"read after the loop that stores it",
         [](Unit& u) {
             LirIns* head = u.r.put0(Op::Label);
             u.cell(2);
             u.r.putBranch(Op::JumpIfTrue, u.condition(), head);
             u.ret(u.read(2));
         },
         "0"},
        {"read at the loop head on the next turn",
         [](Unit& u) {
             u.cell(0);
             LirIns* head = u.r.put0(Op::Label);
             u.call(kImpure, {u.read(0)});
             u.cell(1);  // never read: goes
             u.cell(0);
             u.r.putBranch(Op::JumpIfTrue, u.condition(), head);
             u.ret(u.p);
         },
         "0 2"},
        {"a backward jump over an overflow branch",
         [](Unit& u) {
             LirIns* head = u.r.put0(Op::Label);
             u.r.put1(Op::KeepQuad, u.read(3));
             u.cell(3);
             u.r.putArithOrJump(Op::AddI32OrJump, u.condition(), u.condition(), head);
             u.ret(u.p);
         },
         "0"},
        {"an exit may read the frame",
         [](Unit& u) {
             u.cell(0);
             u.tag(0);
             u.r.putExit(Op::ExitIfTrue, u.condition(), nullptr);
             u.cell(0);
             u.tag(0);
             u.ret(u.p);
         },
         "0 1"},
        {"the frame handed to a helper (the replacement entry)",
         [](Unit& u) {
             u.cell(0);
             u.tag(0);
             u.call(kFrameHelper, {u.values, u.tags});
             u.cell(0);
             u.ret(u.p);
         },
         "0 1"},
        {"one cell's address escapes, the others do not",
         [](Unit& u) {
             u.cell(1);
             u.cell(2);
             u.call(kImpure, {u.r.put2(Op::AddQuad, u.values, u.r.putImmQuad(8, false))});
             u.cell(1);
             u.cell(2);
             u.ret(u.p);
         },
         "0"},
        {"stored as a value",
         [](Unit& u) {
             u.cell(0);
             u.r.putStore(Op::StoreQuad, u.values, u.p, 0, kRegionOther);
             u.ret(u.p);
         },
         "0"},
        {"a throwing call before the handler that reads it",
         [](Unit& u) {
             u.cell(1);
             u.call(kImpure, {u.p});
             u.cell(1);
             u.ret(u.p);
             u.dispatcher = u.r.put0(Op::Label);
             u.ret(u.read(1));
         },
         "0"},
        {"a pure call cannot reach the handler",
         [](Unit& u) {
             u.cell(1);
             u.call(kPure, {u.p});
             u.cell(1);
             u.ret(u.p);
             u.dispatcher = u.r.put0(Op::Label);
             u.ret(u.read(1));
         },
         ""},
        {"the handler's block reads what was stored before the throw",
         [](Unit& u) {
             // try { x = 1; call(); x = 2; } catch { return x; }: the dispatcher jumps back.
             u.cell(0);
             u.call(kImpure, {u.p});
             u.cell(0);
             u.ret(u.p);
             LirIns* handler = u.r.put0(Op::Label);
             u.ret(u.read(0));
             u.dispatcher = u.r.put0(Op::Label);
             u.r.putBranch(Op::Jump, nullptr, handler);
         },
         "0"},
        {"the interrupt stub's call may throw to the handler",
         [](Unit& u) {
             u.cell(2);
             LirIns* check = u.r.putBranch(Op::CallStubIfSet, u.condition(), nullptr);
             u.cell(2);
             u.ret(u.p);
             LirIns* stub = u.r.put0(Op::Label);
             check->setOperand(2, stub);
             u.call(kImpure, {u.p});
             u.r.put0(Op::ResumeAfterCallSite);
             u.dispatcher = u.r.put0(Op::Label);
             u.ret(u.read(2));
         },
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit;
        c.build(unit);
        EXPECT_EQ(unit.run(), c.kept);
    }
}

TEST(DeadFrameStoreFilterTest, RemovedStoresLeaveAReadableUnitAcrossChunks) {
    // Enough dead stores to span several chunks: the reader still finds every other record.
    Unit u;
    std::vector<LirIns*> loads;
    for (int i = 0; i < 1500; ++i) {
        u.cell(i % 4);
        if (i % 100 == 99) loads.push_back(u.read(i % 4));
    }
    for (LirIns* load : loads) u.r.put1(Op::KeepQuad, load);
    u.ret(u.p);
    ASSERT_GT(u.buffer.chunkCount(), 2u);
    const std::string kept = u.run();
    EXPECT_EQ(std::count(kept.begin(), kept.end(), ' ') + 1, 15);
    std::vector<LirIns*> records = LirBackwardReader::inWrittenOrder(u.buffer);
    EXPECT_EQ(records.front()->opcode(), Op::Start);
    for (LirIns* load : loads) EXPECT_NE(std::find(records.begin(), records.end(), load), records.end());
}

// A random unit over three cells and their tags, with forward branches, impure calls that record
// values and an optional loop counted in the fourth cell: the same seed written twice, one copy
// filtered; both must return the same value and leave the same scratch memory.
void writeRandomUnit(Unit& u, uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    LirIns* scratch = u.r.putParam(1, 0);
    std::vector<LirIns*> values = {u.p, u.r.putImmQuad(17, false)};
    std::vector<LirIns*> pending;  // forward branches waiting for their label
    size_t defined = 0;            // values defined before the first of them
    auto placePending = [&] {
        if (pending.empty()) return;
        LirIns* label = u.r.put0(Op::Label);
        for (LirIns* branch : pending) branch->setOperand(2, label);
        pending.clear();
        values.resize(defined);  // the branches jumped over the later ones
    };
    auto body = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            LirIns* value = values[pick(static_cast<uint32_t>(values.size()))];
            switch (pick(8)) {
            case 0:
            case 1:
                u.stores.push_back(u.r.putStore(Op::StoreQuad, value, u.values, 8 * static_cast<int32_t>(pick(3)),
                                                kRegionFrameValues));
                break;
            case 2:
                u.stores.push_back(u.r.putStore(Op::StoreI8, u.r.put1(Op::QuadToI32, value), u.tags,
                                                static_cast<int32_t>(pick(3)), kRegionFrameTags));
                break;
            case 3:
            case 4: {
                LirIns* loaded = pick(4) == 0 ? u.r.put1(Op::I32ToQuad, u.readTag(static_cast<int32_t>(pick(3))))
                                              : u.read(static_cast<int32_t>(pick(3)));
                values.push_back(loaded);
                u.call(kRecord, {scratch, u.r.putImmI32(static_cast<int32_t>(pick(8)), false), loaded});
                break;
            }
            case 5: u.call(kRecord, {scratch, u.r.putImmI32(static_cast<int32_t>(pick(8)), false), value}); break;
            case 6:
                if (pending.empty()) defined = values.size();
                pending.push_back(u.r.putBranch(pick(2) == 0 ? Op::JumpIfTrue : Op::JumpIfFalse,
                                                u.r.put2(Op::LtQuad, value, u.r.putImmQuad(20, false)), nullptr));
                break;
            default: placePending(); break;
            }
        }
    };
    for (int32_t i = 0; i < 3; ++i) u.cell(i);
    body(static_cast<int>(pick(12)));
    if (pick(2) == 0) {
        // for (cell3 = 0; cell3 < 3; ++cell3) { body }
        placePending();
        u.stores.push_back(u.r.putStore(Op::StoreQuad, u.r.putImmQuad(0, false), u.values, 24, kRegionFrameValues));
        LirIns* head = u.r.put0(Op::Label);
        body(static_cast<int>(pick(12)));
        placePending();
        LirIns* next = u.r.put2(Op::AddQuad, u.read(3), u.r.putImmQuad(1, false));
        u.stores.push_back(u.r.putStore(Op::StoreQuad, next, u.values, 24, kRegionFrameValues));
        u.r.putBranch(Op::JumpIfTrue, u.r.put2(Op::LtQuad, next, u.r.putImmQuad(3, false)), head);
    }
    body(static_cast<int>(pick(12)));
    placePending();
    LirIns* result = u.p;
    for (int32_t i = 0; i < 3; ++i) {
        if (pick(2) == 0) result = u.r.put2(Op::AddQuad, result, u.read(i));
    }
    u.ret(result);
}

TEST(DeadFrameStoreFilterTest, RandomUnitsComputeTheSameFilteredAsUnfiltered) {
    unsigned removed = 0;
    for (uint32_t seed = 0; seed < 1500; ++seed) {
        SCOPED_TRACE(seed);
        int64_t scratch[2][8] = {};
        LirEvalResult results[2];
        for (int filtered = 0; filtered < 2; ++filtered) {
            Unit u;
            writeRandomUnit(u, seed);
            if (filtered == 1) {
                removed += DeadFrameStoreFilter::run(u.buffer, {u.values, u.tags, nullptr}).removed;
            }
            LirEvalInput input;
            input.params = {5, static_cast<int64_t>(reinterpret_cast<uintptr_t>(scratch[filtered]))};
            input.memory = {{reinterpret_cast<uint8_t*>(scratch[filtered]), sizeof scratch[filtered]}};
            results[filtered] = LirEvaluator::run(u.buffer, input);
        }
        ASSERT_EQ(results[0].outcome, LirEvalResult::kReturned) << results[0].fault;
        ASSERT_EQ(results[1].outcome, LirEvalResult::kReturned) << results[1].fault;
        EXPECT_EQ(results[0].value.quad, results[1].value.quad);
        EXPECT_EQ(std::memcmp(scratch[0], scratch[1], sizeof scratch[0]), 0);
    }
    // The property says something only when stores did go.
    EXPECT_GT(removed, 1500u);
}

}  // namespace
