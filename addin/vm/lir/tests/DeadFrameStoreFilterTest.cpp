// The dead frame store filter on hand-built units: stores overwritten or never read go; a store
// that a later load, a handler behind a throwing call, an exit, a loop's next turn, an escaping
// cell address or the interrupt stub's call can observe stays.
#include "vm/lir/DeadFrameStoreFilter.h"
#include "vm/lir/HelperSignature.h"
#include "vm/lir/LirBackwardReader.h"
#include "vm/lir/LirRecorder.h"

#include <gtest/gtest.h>

#include <functional>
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
        {"never read before the return", [](Unit& u) {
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

}  // namespace
