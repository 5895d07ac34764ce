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

GCMutatorModel::GCMutatorModel(GC* gc, bool faultyBarrier) : gc_(gc), faultyBarrier_(faultyBarrier) {
    tModel = this;
    roots_ = static_cast<void**>(std::calloc(kSlots, sizeof(void*)));
    weakSlots_ = static_cast<void**>(std::calloc(kSlots, sizeof(void*)));
    rootRange_ = new GCRoot(gc, roots_, kSlots * sizeof(void*));
    weakRange_ = new GCRoot(gc, weakSlots_, kSlots * sizeof(void*));
}

GCMutatorModel::~GCMutatorModel() {
    for (int i = 0; i < kSlots; ++i) {
        setRoot(i, nullptr);
    }
    delete rootRange_;
    delete weakRange_;
    std::free(roots_);
    std::free(weakSlots_);
    tModel = nullptr;
}

void GCMutatorModel::onFinalize(uint64_t id) {
    auto found = records_.find(id);
    if (found == records_.end()) {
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
        auto* o = new (gc_) ModelExact();
        o->id = id;
        o->check = checksumOf(id);
        object = o;
        break;
    }
    case kCounted: {
        auto* o = new (gc_) ModelCounted();
        o->id = id;
        o->check = checksumOf(id);
        object = o;
        break;
    }
    case kConservative: {
        auto* o = new (gc_) ModelConservative();
        o->id = id;
        o->check = checksumOf(id);
        object = o;
        break;
    }
    case kLarge: {
        auto* o = new (gc_) ModelLarge();
        o->id = id;
        o->check = checksumOf(id);
        object = o;
        break;
    }
    default: {
        auto* o = static_cast<ModelLeaf*>(gc_->alloc(sizeof(ModelLeaf), 0));
        o->id = id;
        o->check = checksumOf(id);
        object = o;
        break;
    }
    }
    // An address reused by a new object belonged to a dead one.
    if (auto old = byAddress_.find(object); old != byAddress_.end()) {
        std::vector<uint64_t> live = reachable();
        for (uint64_t liveId : live) {
            if (liveId == old->second) {
                problem("address of reachable object " + std::to_string(old->second & ~kTag) + " reused");
            }
        }
        auto dead = records_.find(old->second);
        if (dead != records_.end() && dead->second.kind != kLeaf && dead->second.finalized != 1) {
            problem("object " + std::to_string(old->second & ~kTag) + " reclaimed without its finalizer");
        }
        records_.erase(old->second);
    }
    records_[id] = Record{id, kind, object, {nullptr, nullptr, nullptr}, 0};
    byAddress_[object] = id;
    return object;
}

GCMutatorModel::Record* GCMutatorModel::recordOf(void* object) {
    auto found = byAddress_.find(object);
    if (found == byAddress_.end()) {
        return nullptr;
    }
    auto record = records_.find(found->second);
    return record == records_.end() ? nullptr : &record->second;
}

bool GCMutatorModel::isCountedKind(const void* object) {
    Record* record = recordOf(const_cast<void*>(object));
    return record != nullptr && record->kind == kCounted;
}

void GCMutatorModel::setRoot(int slot, void* object) {
    void* old = roots_[slot];
    if (object != nullptr && isCountedKind(object)) {
        static_cast<ModelCounted*>(object)->incrementRef();
    }
    roots_[slot] = object;
    if (old != nullptr && isCountedKind(old)) {
        static_cast<ModelCounted*>(old)->decrementRef();
    }
}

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
            if (faultyBarrier_) {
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
        gc_->writeBarrier(o, field == 0 ? &o->left : &o->right, to);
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

std::vector<uint64_t> GCMutatorModel::reachable() {
    std::vector<uint64_t> result;
    std::unordered_set<void*> seen;
    std::vector<void*> work;
    for (int i = 0; i < kSlots; ++i) {
        if (roots_[i] != nullptr) {
            work.push_back(roots_[i]);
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

void GCMutatorModel::checkRecord(const Record& record) {
    std::string name = "object " + std::to_string(record.id & ~kTag);
    if (!gc_->isAllocated(record.address)) {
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

void GCMutatorModel::check() {
    for (uint64_t id : reachable()) {
        checkRecord(records_.at(id));
    }
    for (int i = 0; i < kSlots; ++i) {
        auto* weak = static_cast<GCWeakRef*>(weakSlots_[i]);
        if (weak == nullptr) {
            continue;
        }
        const void* referent = weak->peek();
        auto found = records_.find(weakTargets_[i]);
        if (referent != nullptr && (found == records_.end() || found->second.address != referent ||
                                    found->second.finalized != 0)) {
            problem("weak reference " + std::to_string(i) + " points to a dead object");
        }
    }
}

void GCMutatorModel::collectAndCheckStrict() {
    if (gc_->isMarking()) {
        gc_->finishMarking(false, true);
    }
    gc_->sweepPendingBlocks();
    std::vector<uint64_t> live = reachable();
    std::unordered_set<uint64_t> liveSet(live.begin(), live.end());
    gc_->collect(false, true);
    check();
    if (gc_->collectionDisabled()) {
        return;
    }
    for (auto& [id, record] : records_) {
        if (liveSet.count(id) != 0 || record.kind == kLeaf) {
            continue;
        }
        if (record.finalized != 1) {
            problem("unreachable object " + std::to_string(id & ~kTag) + " finalized " +
                    std::to_string(record.finalized) + " times");
        }
    }
    for (int i = 0; i < kSlots; ++i) {
        auto* weak = static_cast<GCWeakRef*>(weakSlots_[i]);
        if (weak != nullptr && weak->peek() != nullptr && liveSet.count(weakTargets_[i]) == 0) {
            problem("weak reference " + std::to_string(i) + " survived its referent");
        }
    }
    // Dead records are done with; their addresses may be reused.
    for (auto it = records_.begin(); it != records_.end();) {
        if (liveSet.count(it->first) == 0 && it->second.kind != kLeaf) {
            byAddress_.erase(it->second.address);
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
}

void GCMutatorModel::step(int op, uint8_t a, uint8_t b) {
    int slot = a % kSlots;
    switch (op % kOps) {
    case kNew:
        setRoot(slot, newObject(b % kKinds));
        break;
    case kLink:
        if (roots_[slot] != nullptr) {
            link(roots_[slot], b % 3, roots_[(b / 3) % kSlots]);
        }
        break;
    case kDrop:
        setRoot(slot, nullptr);
        break;
    case kCopy:
        setRoot(slot, roots_[b % kSlots]);
        break;
    case kLoadChild:
        if (Record* record = roots_[b % kSlots] != nullptr ? recordOf(roots_[b % kSlots]) : nullptr) {
            setRoot(slot, record->children[a % 3]);
        }
        break;
    case kWeak:
        if (roots_[b % kSlots] != nullptr) {
            Record* record = recordOf(roots_[b % kSlots]);
            weakSlots_[slot] = gc_->getWeakRef(roots_[b % kSlots]);
            weakTargets_[slot] = record != nullptr ? record->id : 0;
        }
        break;
    case kFullCollect:
        collectAndCheckStrict();
        break;
    case kBeginMarking:
        if (!gc_->isMarking()) {
            gc_->beginMarking();
        }
        break;
    case kSlice:
        if (gc_->isMarking()) {
            gc_->markSliceItems(b % 16 + 1);
        }
        break;
    case kFinishMarking:
        if (gc_->isMarking()) {
            gc_->finishMarking(false, true);
            check();
        }
        break;
    case kReap:
        gc_->zct().reap(false);
        check();
        break;
    default:
        break;
    }
}

void GCMutatorModel::run(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 2 < size; i += 3) {
        step(data[i], data[i + 1], data[i + 2]);
    }
    check();
}

}  // namespace zvm::testing
