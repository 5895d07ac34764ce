#include "rtmfp/SortedSet.h"

#include "rtmfp/RtmfpBuffer.h"

uint32_t MinstdGenerator::next() {
    const uint64_t lo = (m_state & 0xffff) * 16807;
    const uint64_t hi = (m_state >> 16) * 16807;
    uint64_t r = lo + ((hi & 0x7fff) << 16) + (hi >> 15);
    if (r > kMaximum) r -= kMaximum;
    m_state = r;
    return static_cast<uint32_t>(r);
}

SetComparator::SetComparator(KeyLess less, KeyEqual equal) : m_less(less), m_equal(equal) {
    if (less == nullptr || equal == nullptr) RtmfpFatal();
}

bool pointerLess(const void* a, const void* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}
bool pointerEquals(const void* a, const void* b) { return a == b; }

bool objectLess(const void* a, const void* b) {
    return static_cast<const RtmfpObject*>(a)->serial() < static_cast<const RtmfpObject*>(b)->serial();
}

bool bufferLessByHash(const void* a, const void* b) {
    return static_cast<const RtmfpBuffer*>(a)->hash() < static_cast<const RtmfpBuffer*>(b)->hash();
}
bool bufferEquals(const void* a, const void* b) {
    return static_cast<const RtmfpBuffer*>(a)->equals(static_cast<const RtmfpBuffer*>(b));
}

bool lessU64(const void* a, const void* b) {
    return *static_cast<const uint64_t*>(a) < *static_cast<const uint64_t*>(b);
}
bool equalU64(const void* a, const void* b) {
    return *static_cast<const uint64_t*>(a) == *static_cast<const uint64_t*>(b);
}

SortedSet::Node* SortedSet::newNode(int32_t level) {
    const uint64_t size = sizeof(Node) + sizeof(Node*) * static_cast<uint64_t>(level);
    auto* node = static_cast<Node*>(RtmfpAllocZeroed(size));
    if (node != nullptr) node->level = level;
    return node;
}

void SortedSet::init() {
    m_head = newNode(kMaxLevels - 1);
    if (m_head == nullptr) RtmfpFatal();
}

SortedSet::SortedSet(KeyLess less, KeyEqual equal, ItemFunction retain, ItemFunction release, bool unique)
    : m_comparator(new SetComparator(less, equal)), m_ownsComparator(true), m_unique(unique),
      m_retain(retain != nullptr ? retain : RtmfpObject::retainIfAny),
      m_release(release != nullptr ? release : RtmfpObject::releaseIfAny) {
    init();
}

SortedSet::SortedSet(SetComparator* comparator, bool ownComparator, ItemFunction retain, ItemFunction release,
                     bool unique)
    : m_comparator(comparator), m_ownsComparator(ownComparator), m_unique(unique),
      m_retain(retain != nullptr ? retain : RtmfpObject::retainIfAny),
      m_release(release != nullptr ? release : RtmfpObject::releaseIfAny) {
    if (comparator == nullptr) RtmfpFatal();
    if (ownComparator) comparator->retain();
    init();
}

SortedSet::~SortedSet() {
    clear();
    RtmfpFree(m_head);
    if (m_ownsComparator) m_comparator->release();
}

void SortedSet::searchPath(const void* key, Node** update) const {
    Node* x = m_head;
    for (int32_t i = m_level; i >= 0; --i) {
        while (x->next[i] != nullptr && m_comparator->less(keyOf(x->next[i]->item), key)) x = x->next[i];
        update[i] = x;
    }
}

bool SortedSet::add(void* item) {
    Node* update[kMaxLevels];
    const void* key = keyOf(item);
    searchPath(key, update);
    Node* prev = update[0];
    Node* node = prev->next[0];
    bool stepped = false;
    while (node != nullptr && !m_comparator->less(key, keyOf(node->item))) {
        if (m_comparator->equal(keyOf(node->item), key)) break;
        stepped = true;
        prev = node;
        node = node->next[0];
    }
    if (node != nullptr && m_unique && m_comparator->equal(keyOf(node->item), key)) {
        m_retain(item);
        void* old = node->item;
        node->item = item;
        m_release(old);
        return true;
    }
    int32_t level = 0;
    if (!stepped) {
        const uint32_t threshold = MinstdGenerator::maximum() / 3;
        while (level <= kMaxLevels - 2 && m_levels.next() < threshold) ++level;
    }
    Node* fresh = newNode(level);
    if (fresh == nullptr) return false;
    if (level > m_level) {
        level = m_level + 1;
        fresh->level = level;
        update[level] = m_head;
        m_level = level;
    }
    m_retain(item);
    fresh->item = item;
    if (stepped) {
        fresh->next[0] = prev->next[0];
        prev->next[0] = fresh;
    } else {
        for (int32_t i = level; i >= 0; --i) {
            fresh->next[i] = update[i]->next[i];
            update[i]->next[i] = fresh;
        }
    }
    ++m_count;
    return true;
}

SortedSet::Node* SortedSet::findNode(const void* key) const {
    Node* update[kMaxLevels];
    searchPath(key, update);
    for (Node* node = update[0]->next[0]; node != nullptr && !m_comparator->less(key, keyOf(node->item));
         node = node->next[0]) {
        if (m_comparator->equal(keyOf(node->item), key)) return node;
    }
    return nullptr;
}

void* SortedSet::find(const void* key) const {
    Node* node = findNode(key);
    return node != nullptr ? node->item : nullptr;
}

void SortedSet::unlinkNode(Node* node, Node* levelZeroPrev, Node** update) {
    levelZeroPrev->next[0] = node->next[0];
    // Keys beside this one under a hash order may stand between the path and the node.
    for (int32_t i = 1; i <= node->level; ++i) {
        Node* p = update[i];
        while (p->next[i] != nullptr && p->next[i] != node) p = p->next[i];
        if (p->next[i] == node) p->next[i] = node->next[i];
    }
    void* item = node->item;
    RtmfpFree(node);
    --m_count;
    while (m_level > 0 && m_head->next[m_level] == nullptr) --m_level;
    m_release(item);
}

bool SortedSet::removeMatching(const void* key, bool identical) {
    Node* update[kMaxLevels];
    searchPath(key, update);
    Node* prev = update[0];
    for (Node* node = prev->next[0]; node != nullptr && !m_comparator->less(key, keyOf(node->item));
         prev = node, node = node->next[0]) {
        const void* nodeKey = keyOf(node->item);
        if (identical ? nodeKey == key : m_comparator->equal(nodeKey, key)) {
            unlinkNode(node, prev, update);
            return true;
        }
    }
    return false;
}

bool SortedSet::remove(const void* key) { return removeMatching(key, false); }

bool SortedSet::removeIdentical(void* item) { return removeMatching(keyOf(item), true); }

bool SortedSet::removeFirst() {
    Node* node = m_head->next[0];
    if (node == nullptr) return false;
    Node* update[kMaxLevels];
    for (int32_t i = 0; i < kMaxLevels; ++i) update[i] = m_head;
    unlinkNode(node, m_head, update);
    return true;
}

void SortedSet::clear() {
    Node* node = m_head->next[0];
    for (int32_t i = 0; i < kMaxLevels; ++i) m_head->next[i] = nullptr;
    m_count = 0;
    m_level = 0;
    while (node != nullptr) {
        Node* next = node->next[0];
        void* item = node->item;
        RtmfpFree(node);
        m_release(item);
        node = next;
    }
}

bool SortedSet::addAll(const SortedSet* other) {
    if (other == nullptr) return false;
    if (other == this) return true;
    bool ok = true;
    for (Node* node = other->m_head->next[0]; node != nullptr; node = node->next[0]) ok = add(node->item) && ok;
    return ok;
}

bool SortedSet::addAllFromList(const RtmfpList* list) {
    if (list == nullptr) return false;
    for (int32_t i = list->next(0); i > 0; i = list->next(i)) {
        if (!add(list->itemAt(i))) return false;
    }
    return true;
}

bool SortedSet::appendToList(RtmfpList* list) const {
    if (list == nullptr) return false;
    bool ok = true;
    for (Node* node = m_head->next[0]; node != nullptr; node = node->next[0])
        ok = list->appendItem(node->item) >= 0 && ok;
    return ok;
}

void SortedSet::forEach(Visit visit, void* context) const {
    for (Node* node = m_head->next[0]; node != nullptr; node = node->next[0]) {
        if (!visit(node->item, context)) return;
    }
}

void SortedSet::forEachSafe(Visit visit, void* context, ItemFunction retain, ItemFunction release) const {
    RtmfpList copy(retain, release);
    appendToList(&copy);
    for (int32_t i = copy.next(0); i > 0; i = copy.next(i)) {
        if (!visit(copy.itemAt(i), context)) return;
    }
}

MapEntry::MapEntry(RtmfpObject* key, RtmfpObject* value) : m_key(key), m_value(value) {
    RtmfpObject::retainIfAny(key);
    RtmfpObject::retainIfAny(value);
}

MapEntry::~MapEntry() {
    RtmfpObject::releaseIfAny(m_key);
    RtmfpObject::releaseIfAny(m_value);
}

SortedMap::SortedMap(KeyLess less, KeyEqual equal) : SortedSet(less, equal, nullptr, nullptr, true) {}

RtmfpObject* SortedMap::get(const void* key) const {
    auto* entry = static_cast<MapEntry*>(find(key));
    return entry != nullptr ? entry->value() : nullptr;
}

MapEntry* SortedMap::newEntry(RtmfpObject* key, RtmfpObject* value) { return new MapEntry(key, value); }

bool SortedMap::putEntry(MapEntry* entry) {
    const bool added = add(entry);
    entry->release();
    return added;
}

bool SortedMap::put(RtmfpObject* key, RtmfpObject* value) { return putEntry(newEntry(key, value)); }

namespace {
struct EntryVisit {
    SortedMap::VisitEntry visit;
    void* context;
};
bool visitEntry(void* item, void* context) {
    auto* entry = static_cast<MapEntry*>(item);
    auto* v = static_cast<EntryVisit*>(context);
    return v->visit(entry->key(), entry->value(), v->context);
}
struct NumberVisit {
    U64Map::VisitNumber visit;
    void* context;
};
bool visitNumber(const void* key, RtmfpObject* value, void* context) {
    auto* v = static_cast<NumberVisit*>(context);
    return v->visit(*static_cast<const uint64_t*>(key), value, v->context);
}
}  // namespace

void SortedMap::forEach(VisitEntry visit, void* context) const {
    EntryVisit v{visit, context};
    SortedSet::forEach(visitEntry, &v);
}

void SortedMap::forEachSafe(VisitEntry visit, void* context) const {
    EntryVisit v{visit, context};
    SortedSet::forEachSafe(visitEntry, &v, RtmfpObject::retainIfAny, RtmfpObject::releaseIfAny);
}

MapEntry* U64Map::newEntry(uint64_t key, RtmfpObject* value) { return new U64MapEntry(key, value); }

bool U64Map::put(uint64_t key, RtmfpObject* value) { return putEntry(newEntry(key, value)); }

void U64Map::forEach(VisitNumber visit, void* context) const {
    NumberVisit v{visit, context};
    SortedMap::forEach(visitNumber, &v);
}

void U64Map::forEachSafe(VisitNumber visit, void* context) const {
    NumberVisit v{visit, context};
    SortedMap::forEachSafe(visitNumber, &v);
}
