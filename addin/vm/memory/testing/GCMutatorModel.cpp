#include "vm/memory/testing/GCMutatorModel.h"

#include "vm/memory/GCObject.h"
#include "vm/memory/GCWeakRef.h"
#include "vm/memory/RCObject.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace zvm::testing {
namespace {

// Ids and checksums carry the top bit, so no conservative scan mistakes them for heap pointers.
constexpr uint64_t kTag = uint64_t{1} << 63;
constexpr uint64_t kCheckMultiplier = 0x9E3779B97F4A7C15ULL;
constexpr int kLargeSlots = 300;
constexpr int kLargeSlotsPerStep = 100;

uint64_t checksumOf(uint64_t id) { return (id * kCheckMultiplier) | kTag; }

thread_local GCMutatorModel* tModel = nullptr;
// Unique across models: objects of an earlier model may die under a later one.
thread_local uint64_t gNextId = 1;

struct ModelCounted;

// clang-format off
struct ModelExact : GCTraceableObject {
#define MODEL_EXACT_FIELDS(F)  \
    F(uint64_t, id)            \
    F(uint64_t, check)         \
    F(GCMember<void>, left)    \
    F(GCMember<void>, right)   \
    F(RCMember<ModelCounted>, counted)
    ZVM_GC_FIELDS(GCTraceableObject, MODEL_EXACT_FIELDS)
    ~ModelExact() override {
        if (tModel != nullptr) {
            tModel->onFinalize(id);
        }
    }
};
// clang-format on

// clang-format off
struct ModelCounted : RCObject {
#define MODEL_COUNTED_FIELDS(F) \
    F(uint64_t, id)             \
    F(uint64_t, check)          \
    F(GCMember<void>, left)     \
    F(GCMember<void>, right)    \
    F(RCMember<ModelCounted>, counted)
    ZVM_GC_FIELDS(RCObject, MODEL_COUNTED_FIELDS)
    ~ModelCounted() override {
        if (tModel != nullptr) {
            tModel->onFinalize(id);
        }
    }
};
// clang-format on

// Scanned conservatively: the collector sees its words, not its fields.
struct ModelConservative : GCFinalizedObject {
    uint64_t id;
    uint64_t check;
    void* left;
    void* right;
    void* unused;
    ~ModelConservative() override {
        if (tModel != nullptr) {
            tModel->onFinalize(id);
        }
    }
};

struct ModelLeaf {
    uint64_t id;
    uint64_t check;
};

// A large exactly traced object whose trace takes three steps.
struct ModelLarge : GCTraceableObject {
    uint64_t id;
    uint64_t check;
    GCMember<void> slots[kLargeSlots];
    bool gcTrace(GC* gc, size_t cursor) override {
        size_t first = cursor * kLargeSlotsPerStep;
        for (size_t i = first; i < first + kLargeSlotsPerStep && i < kLargeSlots; ++i) {
            slots[i].gcTrace(gc);
        }
        return first + kLargeSlotsPerStep < kLargeSlots;
    }
    ~ModelLarge() override {
        if (tModel != nullptr) {
            tModel->onFinalize(id);
        }
    }
};

template <class T>
void readIds(void* object, uint64_t& id, uint64_t& check) {
    auto* typed = static_cast<T*>(object);
    id = typed->id;
    check = typed->check;
}

}  // namespace

GCMutatorModel::GCMutatorModel(GC* gc, bool faultyBarrier) : m_gc(gc), m_faultyBarrier(faultyBarrier) {
    tModel = this;
    m_roots = static_cast<void**>(std::calloc(kSlots, sizeof(void*)));
    m_weakSlots = static_cast<void**>(std::calloc(kSlots, sizeof(void*)));
    m_rootRange = new GCRoot(gc, m_roots, kSlots * sizeof(void*));
    m_weakRange = new GCRoot(gc, m_weakSlots, kSlots * sizeof(void*));
}

GCMutatorModel::~GCMutatorModel() {
    for (int i = 0; i < kSlots; ++i) {
        setRoot(i, nullptr);
    }
    delete m_rootRange;
    delete m_weakRange;
    std::free(m_roots);
    std::free(m_weakSlots);
    tModel = nullptr;
}

void GCMutatorModel::onFinalize(uint64_t id) {
    auto found = m_records.find(id);
    if (found == m_records.end()) {
        // An object of an earlier model, or one whose death was already checked.
        return;
    }
    ++found->second.finalized;
    if (found->second.finalized > 1) {
        problem("object " + std::to_string(id) + " finalized twice");
    }
}

void* GCMutatorModel::newObject(int kind) {
    uint64_t id = (gNextId++) | kTag;
    void* object = nullptr;
    switch (kind) {
    case kExact: {
        auto* o = new (m_gc) ModelExact();
        o->id = id;
        o->check = checksumOf(id);
        object = o;
        break;
    }
    case kCounted: {
        auto* o = new (m_gc) ModelCounted();
        o->id = id;
        o->check = checksumOf(id);
        object = o;
        break;
    }
    case kConservative: {
        auto* o = new (m_gc) ModelConservative();
        o->id = id;
        o->check = checksumOf(id);
        object = o;
        break;
    }
    case kLarge: {
        auto* o = new (m_gc) ModelLarge();
        o->id = id;
        o->check = checksumOf(id);
        object = o;
        break;
    }
    default: {
        auto* o = static_cast<ModelLeaf*>(m_gc->alloc(sizeof(ModelLeaf), 0));
        o->id = id;
        o->check = checksumOf(id);
        object = o;
        break;
    }
    }
    // An address reused by a new object belonged to a dead one.
    if (auto old = m_byAddress.find(object); old != m_byAddress.end()) {
        std::vector<uint64_t> live = reachable();
        for (uint64_t liveId : live) {
            if (liveId == old->second) {
                problem("address of reachable object " + std::to_string(old->second & ~kTag) + " reused");
            }
        }
        auto dead = m_records.find(old->second);
        if (dead != m_records.end() && dead->second.kind != kLeaf && dead->second.finalized != 1) {
            problem("object " + std::to_string(old->second & ~kTag) + " reclaimed without its finalizer");
        }
        m_records.erase(old->second);
    }
    m_records[id] = Record{id, kind, object, {nullptr, nullptr, nullptr}, 0};
    m_byAddress[object] = id;
    return object;
}

GCMutatorModel::Record* GCMutatorModel::recordOf(void* object) {
    auto found = m_byAddress.find(object);
    if (found == m_byAddress.end()) {
        return nullptr;
    }
    auto record = m_records.find(found->second);
    return record == m_records.end() ? nullptr : &record->second;
}

bool GCMutatorModel::isCountedKind(const void* object) {
    Record* record = recordOf(const_cast<void*>(object));
    return record != nullptr && record->kind == kCounted;
}

void GCMutatorModel::setRoot(int slot, void* object) {
    void* old = m_roots[slot];
    if (object != nullptr && isCountedKind(object)) {
        static_cast<ModelCounted*>(object)->incrementRef();
    }
    m_roots[slot] = object;
    if (old != nullptr && isCountedKind(old)) {
        static_cast<ModelCounted*>(old)->decrementRef();
    }
}

// clang-format off
void GCMutatorModel::link(void* from, int field, void* to) {
    Record* source = recordOf(from);
    if (source == nullptr || source->kind == kLeaf) {
        return;
    }
    bool counted = to != nullptr && isCountedKind(to);
    // Counted targets only in counted fields (field 2), others only in fields 0 and 1.
    if (source->kind == kConservative || source->kind == kLarge) {
        field = field % 2;
        if (counted) {
            to = nullptr;
        }
    } else if ((field == 2) != counted) {
        to = nullptr;
    }
    switch (source->kind) {
    case kExact: {
        auto* o = static_cast<ModelExact*>(from);
        if (field == 0) {
            if (m_faultyBarrier) {
                o->left.storeWithoutBarrierForTesting(to);
            } else {
                o->left = to;
            }
        } else if (field == 1) {
            o->right = to;
        } else {
            o->counted = static_cast<ModelCounted*>(to);
        }
        break;
    }
    case kCounted: {
        auto* o = static_cast<ModelCounted*>(from);
        if (field == 0) {
            o->left = to;
        } else if (field == 1) {
            o->right = to;
        } else {
            o->counted = static_cast<ModelCounted*>(to);
        }
        break;
    }
    case kConservative: {
        auto* o = static_cast<ModelConservative*>(from);
        m_gc->writeBarrier(o, field == 0 ? &o->left : &o->right, to);
        break;
    }
    case kLarge: {
        auto* o = static_cast<ModelLarge*>(from);
        // The far end of the object, traced in its last step.
        o->slots[field == 0 ? 5 : kLargeSlots - 1] = to;
        break;
    }
    default:
        break;
    }
    source->children[field] = to;
}
// clang-format on

std::vector<uint64_t> GCMutatorModel::reachable() {
    std::vector<uint64_t> result;
    std::unordered_set<void*> seen;
    std::vector<void*> work;
    for (int i = 0; i < kSlots; ++i) {
        if (m_roots[i] != nullptr) {
            work.push_back(m_roots[i]);
        }
    }
    while (!work.empty()) {
        void* object = work.back();
        work.pop_back();
        if (!seen.insert(object).second) {
            continue;
        }
        Record* record = recordOf(object);
        if (record == nullptr) {
            continue;
        }
        result.push_back(record->id);
        for (void* child : record->children) {
            if (child != nullptr) {
                work.push_back(child);
            }
        }
    }
    return result;
}

// clang-format off
void GCMutatorModel::checkRecord(const Record& record) {
    std::string name = "object " + std::to_string(record.id & ~kTag);
    if (!m_gc->isAllocated(record.address)) {
        problem(name + " is reachable but was freed");
        return;
    }
    if (record.finalized != 0) {
        problem(name + " is reachable but was finalized");
    }
    uint64_t id = 0;
    uint64_t check = 0;
    switch (record.kind) {
    case kExact:
        readIds<ModelExact>(record.address, id, check);
        break;
    case kCounted:
        readIds<ModelCounted>(record.address, id, check);
        break;
    case kConservative:
        readIds<ModelConservative>(record.address, id, check);
        break;
    case kLarge:
        readIds<ModelLarge>(record.address, id, check);
        break;
    default:
        readIds<ModelLeaf>(record.address, id, check);
        break;
    }
    if (id != record.id || check != checksumOf(record.id)) {
        problem(name + " is corrupted");
    }
}
// clang-format on

void GCMutatorModel::check() {
    for (uint64_t id : reachable()) {
        checkRecord(m_records.at(id));
    }
    for (int i = 0; i < kSlots; ++i) {
        auto* weak = static_cast<GCWeakRef*>(m_weakSlots[i]);
        if (weak == nullptr) {
            continue;
        }
        const void* referent = weak->peek();
        auto found = m_records.find(m_weakTargets[i]);
        if (referent != nullptr &&
            (found == m_records.end() || found->second.address != referent || found->second.finalized != 0)) {
            problem("weak reference " + std::to_string(i) + " points to a dead object");
        }
    }
}

void GCMutatorModel::collectAndCheckStrict() {
    if (m_gc->isMarking()) {
        m_gc->finishMarking(false, true);
    }
    m_gc->sweepPendingBlocks();
    std::vector<uint64_t> live = reachable();
    std::unordered_set<uint64_t> liveSet(live.begin(), live.end());
    m_gc->collect(false, true);
    check();
    if (m_gc->collectionDisabled()) {
        return;
    }
    for (auto& [id, record] : m_records) {
        if (liveSet.count(id) != 0 || record.kind == kLeaf) {
            continue;
        }
        if (record.finalized != 1) {
            problem("unreachable object " + std::to_string(id & ~kTag) + " finalized " +
                    std::to_string(record.finalized) + " times");
        }
    }
    for (int i = 0; i < kSlots; ++i) {
        auto* weak = static_cast<GCWeakRef*>(m_weakSlots[i]);
        if (weak != nullptr && weak->peek() != nullptr && liveSet.count(m_weakTargets[i]) == 0) {
            problem("weak reference " + std::to_string(i) + " survived its referent");
        }
    }
    // Dead records are done with; their addresses may be reused.
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (liveSet.count(it->first) == 0 && it->second.kind != kLeaf) {
            m_byAddress.erase(it->second.address);
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
}

// clang-format off
void GCMutatorModel::step(int op, uint8_t a, uint8_t b) {
    int slot = a % kSlots;
    switch (op % kOps) {
    case kNew:
        setRoot(slot, newObject(b % kKinds));
        break;
    case kLink:
        if (m_roots[slot] != nullptr) {
            link(m_roots[slot], b % 3, m_roots[(b / 3) % kSlots]);
        }
        break;
    case kDrop:
        setRoot(slot, nullptr);
        break;
    case kCopy: setRoot(slot, m_roots[b % kSlots]); break;
    case kLoadChild:
        if (Record* record = m_roots[b % kSlots] != nullptr ? recordOf(m_roots[b % kSlots]) : nullptr) {
            setRoot(slot, record->children[a % 3]);
        }
        break;
    case kWeak:
        if (m_roots[b % kSlots] != nullptr) {
            Record* record = recordOf(m_roots[b % kSlots]);
            m_weakSlots[slot] = m_gc->getWeakRef(m_roots[b % kSlots]);
            m_weakTargets[slot] = record != nullptr ? record->id : 0;
        }
        break;
    case kFullCollect:
        collectAndCheckStrict();
        break;
    case kBeginMarking:
        if (!m_gc->isMarking()) {
            m_gc->beginMarking();
        }
        break;
    case kSlice:
        if (m_gc->isMarking()) {
            m_gc->markSliceItems(b % 16 + 1);
        }
        break;
    case kFinishMarking:
        if (m_gc->isMarking()) {
            m_gc->finishMarking(false, true);
            check();
        }
        break;
    case kReap:
        m_gc->zct().reap(false);
        check();
        break;
    default:
        break;
    }
}
// clang-format on

void GCMutatorModel::run(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 2 < size; i += 3) {
        step(data[i], data[i + 1], data[i + 2]);
    }
    check();
}

}  // namespace zvm::testing
