#include "vm/core/workers/Isolate.h"

#include <cstring>

#include "vm/core/ExceptionFrame.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArray.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/ChannelItem.h"
#include "vm/core/workers/ConditionMonitor.h"
#include "vm/core/workers/WorkerHost.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/SystemAlloc.h"

uint32_t SharedPropertyTable::hash(const SharedPropertyKey& key) const {
    return String::hashLatin1(key.bytes, static_cast<int32_t>(key.length));
}

bool SharedPropertyTable::equals(const SharedPropertyKey& a, const SharedPropertyKey& b) const {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.bytes, b.bytes, a.length) == 0);
}

void SharedPropertyTable::destroyItem(SharedPropertyKey& key, ChannelItem*& item) {
    delete item;
    item = nullptr;
    zvm::systemFreeIfNotNull(key.bytes);
    key.bytes = nullptr;
}

Isolate* WorkerHost::isolate() const { return static_cast<Isolate*>(m_core->isolateRef()); }

Isolate::Isolate(int32_t id, int32_t parentId, Aggregate* aggregate)
    : m_id(id), m_parentId(parentId), m_aggregate(aggregate) {}

Isolate::~Isolate() {
    freeCode();
    m_aggregate->joinIsolateThread(this);
    m_propertiesLock.lock();
    m_sharedProperties.clear();
    m_propertiesLock.unlock();
    m_aggregate.clear();
}

void Isolate::destroy() { delete this; }

bool Isolate::isPrimordial() const { return m_id == m_aggregate->primordialId(); }

void Isolate::freeCode() {
    for (int32_t i = 0; i < m_codeBufferCount; ++i) zvm::systemFreeIfNotNull(m_codeBuffers[i].bytes);
    zvm::systemFreeIfNotNull(m_codeBuffers);
    m_codeBuffers = nullptr;
    m_codeBufferCount = 0;
}

void Isolate::setCode(const ByteArray* program) {
    ByteArrayBuffer* buffer = program->buffer();
    setCode(buffer->data(), buffer->length());
}

void Isolate::setCode(const uint8_t* bytes, uint32_t length) {
    freeCode();
    auto* buffers = static_cast<CodeBuffer*>(zvm::systemAlloc(sizeof(CodeBuffer)));
    buffers[0].bytes = static_cast<uint8_t*>(zvm::systemAlloc(length == 0 ? 1 : length));
    buffers[0].length = length;
    if (length != 0) std::memcpy(buffers[0].bytes, bytes, length);
    m_codeBuffers = buffers;
    m_codeBufferCount = 1;
}

void Isolate::run() {
    // The thread's reference now lives here; dropping it last may destroy the isolate.
    FixedHeapRef<Isolate> self(this);
    decRef();
    if (m_aggregate->beginRun(this)) doRun();
}

void Isolate::interrupt() {
    m_interruptLock.lock();
    if (m_waitingMonitor != nullptr) {
        m_waitingMonitor->monitor().lock();
        m_interrupted.store(true);
        m_waitingMonitor->monitor().unlock();
    } else {
        m_interrupted.store(true);
    }
    m_interruptLock.unlock();
}

void Isolate::wakeWaiter() {
    m_interruptLock.lock();
    if (m_waitingMonitor != nullptr) m_waitingMonitor->notifyAllInterrupting();
    m_interruptLock.unlock();
}

void Isolate::releaseResources() {
    m_propertiesLock.lock();
    m_sharedProperties.clear();
    m_propertiesLock.unlock();
    wakeWaiter();
}

ChannelItem* Isolate::makeChannelItem(WorkerHost& host, Atom value) {
    switch (atomKind(value)) {
    case kSpecialType:
        if (value == kUndefinedAtom) return nullptr;
        break;
    case kIntegerType: return new IntegerItem(atomToInt(value));
    case kDoubleType: return new DoubleItem(ZvmCore::atomToDouble(value));
    case kBooleanType: return new BooleanItem(value == kTrueAtom);
    case kObjectType:
        if (atomPtr(value) == nullptr) break;
        if (ByteArrayData* array = host.asByteArray(value)) {
            // A shareable array coming back to this world is found again as this object.
            if (array->shareable()) {
                // Borrowed bytes live only as long as this world's owner: the receiver gets
                // private ones.
                array->getWritableBuffer();
                host.registerWrapper(array->buffer(), value);
            }
            return new ByteArrayItem(array->channelBuffer(), array->shareable());
        }
        if (MutexObject* mutex = host.asMutex(value)) return new MutexItem(mutex->state());
        if (ConditionObject* condition = host.asCondition(value)) return new ConditionItem(condition->state());
        break;
    default: break;
    }
    return SerialisedItem::create(host, value);
}

void Isolate::setSharedProperty(const char* name, uint32_t length, ChannelItem* item) {
    if (length > 0x7FFFFFFFu) zvm::GCHeap::signalObjectTooLarge();
    SharedPropertyKey key;
    key.bytes = static_cast<char*>(zvm::systemAlloc(length == 0 ? 1 : length));
    key.length = length;
    if (length != 0) std::memcpy(key.bytes, name, length);
    m_propertiesLock.lock();
    m_sharedProperties.remove(key);
    bool stored = false;
    if (item != nullptr) stored = m_sharedProperties.put(key, item);
    m_propertiesLock.unlock();
    if (!stored) {
        // Nothing to keep, or no memory for the entry: the copy and the item go.
        delete item;
        zvm::systemFree(key.bytes);
    }
}

Atom Isolate::getSharedProperty(const char* name, uint32_t length, WorkerHost& host) {
    SharedPropertyKey key;
    key.bytes = const_cast<char*>(name);
    key.length = length;
    m_propertiesLock.lock();
    ChannelItem** found = m_sharedProperties.get(key);
    if (found == nullptr) {
        m_propertiesLock.unlock();
        return kUndefinedAtom;
    }
    ChannelItem* item = *found;
    ZvmCore* core = host.core();
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        const Atom value = item->getAtom(host);
        frame.endTry();
        m_propertiesLock.unlock();
        return value;
    }
    frame.beginCatch();
    m_propertiesLock.unlock();
    core->throwException(core->pendingException());
}
