#include "vm/core/builtins/ByteArrayData.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/CoreSafepoint.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArrayCompression.h"
#include "vm/memory/FixedMalloc.h"
#include "vm/memory/GC.h"

namespace {
zvm::FixedMalloc* storage() { return zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kByteArraySlice); }
constexpr int kDependentKind = 0;
}  // namespace

// One resizing operation: it records the storage as it was, replaces it, and at commit tells the
// views and frees what it replaced. It has no destructor, so a MemoryError thrown before the
// replacement leaves the storage untouched.
class ByteArrayData::Resize {
public:
    Resize(ByteArrayData& data, uint32_t minimum)
        : m_data(data), m_array(data.m_buffer->data()), m_length(data.m_buffer->length()),
          m_capacity(data.m_buffer->capacity()), m_borrowed(data.m_buffer->copyOnWrite()), m_minimum(minimum) {}

    void ensureWritableCapacity(uint32_t minimum, bool fromLengthSetter) {
        if (minimum >= kSizeLimit) m_data.throwMemoryError();
        ByteArrayBuffer& buffer = *m_data.m_buffer.get();
        const uint32_t capacity = buffer.capacity();
        if (capacity >= minimum && !buffer.copyOnWrite()) return;
        uint32_t grown = std::max(capacity * 2, minimum);
        if (grown < kMinimumCapacity && !(capacity == 0 && fromLengthSetter)) grown = kMinimumCapacity;
        reallocate(grown, fromLengthSetter);
    }

    void reallocate(uint32_t newCapacity, bool exactFirst) {
        if (newCapacity >= kSizeLimit) m_data.throwMemoryError();
        ByteArrayBuffer& buffer = *m_data.m_buffer.get();
        const uint32_t capacity = buffer.capacity();
        if (newCapacity == capacity && !buffer.copyOnWrite()) return;
        uint32_t size = std::max(newCapacity, m_minimum);
        if (size < kMinimumCapacity && !(capacity == 0 && exactFirst)) size = kMinimumCapacity;
        uint8_t* fresh = m_data.allocate(size);
        uint8_t* old = buffer.data();
        const uint32_t kept = old != nullptr ? std::min(size, m_length) : 0;
        if (kept != 0) std::memcpy(fresh, old, kept);
        std::memset(fresh + kept, 0, size - kept);
        buffer.setStorage(fresh, size);
        buffer.setCopyOnWrite(false);
        m_data.m_dataOwner = nullptr;
    }

    void commit() {
        ByteArrayBuffer& buffer = *m_data.m_buffer.get();
        uint8_t* array = buffer.data();
        const uint32_t length = buffer.length();
        if (array != m_array || length != m_length) m_data.notifyViews();
        // Borrowed bytes stay with their owner.
        if (array != m_array && m_array != nullptr && !m_borrowed) m_data.release(m_array, m_capacity);
    }

private:
    ByteArrayData& m_data;
    uint8_t* m_array;
    uint32_t m_length;
    uint32_t m_capacity;
    bool m_borrowed;
    uint32_t m_minimum;
};

ByteArrayData::ByteArrayData(ZvmCore* core, Toplevel* toplevel)
    : m_core(core), m_toplevel(toplevel), m_gc(core->gc()), m_memoryViews(core->gc()),
      m_buffer(ByteArrayBuffer::create()) {}

ByteArrayData::ByteArrayData(ZvmCore* core, Toplevel* toplevel, const ByteArrayData& other)
    : m_core(core), m_toplevel(toplevel), m_gc(core->gc()), m_memoryViews(core->gc()) {
    if (other.m_shareable) {
        m_buffer = other.m_buffer.get();
        m_shareable = true;
        return;
    }
    m_buffer = ByteArrayBuffer::create();
    const uint8_t* source = other.bytes();
    if (source == nullptr) return;
    const uint32_t capacity = other.capacity();
    const uint32_t length = other.length();
    if (capacity != 0) {
        uint8_t* bytes = allocate(capacity);
        std::memset(bytes, 0, capacity);
        std::memcpy(bytes, source, length);
        m_buffer->setStorage(bytes, capacity);
    }
    m_buffer->storeLength(length);
}

ByteArrayData::ByteArrayData(ZvmCore* core, Toplevel* toplevel, ByteArrayBuffer* buffer, bool shareable)
    : m_core(core), m_toplevel(toplevel), m_gc(core->gc()), m_memoryViews(core->gc()), m_buffer(buffer),
      m_shareable(shareable) {
    const uint32_t capacity = buffer->capacity();
    if (!shareable && buffer->data() != nullptr && capacity != 0 && !buffer->copyOnWrite()) {
        m_gc->signalDependentAllocation(capacity, kDependentKind);
    }
}

ByteArrayData::~ByteArrayData() {
    m_buffer->removeViewHolder(this);
    if (m_shareable) {
        m_dataOwner = nullptr;
    } else if (m_buffer->refCount() == 1) {
        releaseStorage();
    }
}

uint8_t* ByteArrayData::allocate(uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(storage()->alloc(size, zvm::FixedMalloc::kMayFail));
    if (bytes == nullptr) throwMemoryError();
    m_gc->signalDependentAllocation(size, kDependentKind);
    return bytes;
}

void ByteArrayData::release(uint8_t* bytes, uint32_t size) {
    m_gc->signalDependentDeallocation(size, kDependentKind);
    storage()->free(bytes);
}

uint32_t ByteArrayData::bytesAvailable() const {
    const uint32_t bytes = length();
    return m_position <= bytes ? bytes - m_position : 0;
}

void ByteArrayData::read(void* destination, uint32_t count) {
    checkAvailable(count);
    if (count == 0) return;
    std::memmove(destination, m_buffer->data() + m_position, count);
    m_position += count;
}

void ByteArrayData::write(const void* source, uint32_t count) {
    if (uint64_t{m_position} + count > UINT32_MAX) throwMemoryError();
    // Writes inside the length go straight to the bytes, shared or not; one that lengthens
    // shared storage waits for the other workers to stop, so two lengthening writes never undo
    // each other's length.
    if (storageShared() && (m_position + count > length() || m_buffer->copyOnWrite())) {
        struct Args {
            const void* source;
            uint32_t count;
        } args{source, count};
        runResizing(
            [](ByteArrayData& d, void* a) {
                auto* w = static_cast<Args*>(a);
                d.doWrite(w->source, w->count);
            },
            &args);
        return;
    }
    doWrite(source, count);
}

void ByteArrayData::doWrite(const void* source, uint32_t count) {
    const uint32_t end = m_position + count;
    if (capacity() < end || m_buffer->copyOnWrite()) {
        Resize resize(*this, end);
        resize.ensureWritableCapacity(end, false);
        // The source may lie in the old bytes, which the commit frees.
        if (count != 0) std::memmove(m_buffer->data() + m_position, source, count);
        if (length() < end) m_buffer->storeLength(end);
        resize.commit();
    } else {
        if (count != 0) std::memmove(m_buffer->data() + m_position, source, count);
        if (length() < end) m_buffer->storeLength(end);
    }
    m_position = end;
}

uint8_t* ByteArrayData::getWritableBuffer() {
    if (m_buffer->copyOnWrite()) ensureCapacity(capacity());
    return m_buffer->data();
}

uint8_t* ByteArrayData::getWritableByteAt(uint32_t index) {
    if (index >= length()) {
        if (index == UINT32_MAX) throwMemoryError();
        setLength(index + 1, false);
    }
    return getWritableBuffer() + index;
}

void ByteArrayData::ensureCapacity(uint32_t minimum) {
    runResizing([](ByteArrayData& d, void* a) { d.doEnsureCapacity(*static_cast<uint32_t*>(a)); }, &minimum);
}

void ByteArrayData::doEnsureCapacity(uint32_t minimum) {
    Resize resize(*this, minimum);
    resize.ensureWritableCapacity(minimum, false);
    resize.commit();
}

bool ByteArrayData::tryEnsureCapacity(uint32_t minimum, Atom* exception) {
    ExceptionFrame frame;
    frame.beginTry(m_core);
    if (setjmp(frame.jumpBuffer) == 0) {
        ensureCapacity(minimum);
        frame.endTry();
        return true;
    }
    frame.beginCatch();
    if (exception != nullptr) *exception = m_core->pendingException()->value();
    return false;
}

void ByteArrayData::setLength(uint32_t newLength, bool fromLengthSetter) {
    struct Args {
        uint32_t length;
        bool fromLengthSetter;
    } args{newLength, fromLengthSetter};
    runResizing(
        [](ByteArrayData& d, void* a) {
            auto* l = static_cast<Args*>(a);
            d.doSetLength(l->length, l->fromLengthSetter);
        },
        &args);
}

void ByteArrayData::doSetLength(uint32_t newLength, bool fromLengthSetter) {
    if (newLength < kMinimumViewLength && m_memoryViews.length() != 0) {
        throwBuiltinError(m_core, m_toplevel, kRangeErrorClassIndex, kViewRangeError);
    }
    Resize resize(*this, newLength);
    const uint32_t oldLength = length();
    if (fromLengthSetter && (newLength >= kLargeStep || oldLength >= kLargeStep)) {
        // Large arrays grow and shrink in exact steps instead of doubling.
        const uint64_t rounded = (uint64_t{newLength} + kLargeStep - 1) / kLargeStep * kLargeStep;
        const uint32_t target = rounded >= kSizeLimit ? newLength : static_cast<uint32_t>(rounded);
        if (target != capacity()) resize.reallocate(target, false);
    } else if (capacity() < newLength) {
        resize.ensureWritableCapacity(newLength, fromLengthSetter);
    }
    m_buffer->storeLength(newLength);
    if (m_position > newLength) m_position = newLength;
    resize.commit();
}

void ByteArrayData::clear() {
    runResizing([](ByteArrayData& d, void*) { d.doClear(); }, nullptr);
}

void ByteArrayData::doClear() {
    if (m_memoryViews.length() != 0) throwBuiltinError(m_core, m_toplevel, kRangeErrorClassIndex, kViewRangeError);
    releaseStorage();
}

void ByteArrayData::releaseStorage() {
    uint8_t* array = m_buffer->data();
    if (array != nullptr && !m_buffer->copyOnWrite()) release(array, m_buffer->capacity());
    m_buffer->setStorage(nullptr, 0);
    m_buffer->storeLength(0);
    m_buffer->setCopyOnWrite(false);
    m_dataOwner = nullptr;
}

void ByteArrayData::setCopyOnWriteData(const void* owner, const uint8_t* bytes, uint32_t count) {
    clear();
    // Never written through this pointer: the first write copies.
    m_buffer->setStorage(const_cast<uint8_t*>(bytes), count);
    m_buffer->storeLength(count);
    m_buffer->setCopyOnWrite(true);
    m_dataOwner = owner;
}

bool ByteArrayData::addMemoryView(DomainEnv* view) {
    if (length() < kMinimumViewLength) return false;
    removeMemoryView(view);
    m_memoryViews.add(view);
    m_buffer->addViewHolder(this);
    view->notifyMemoryChanged(m_buffer->data(), length());
    return true;
}

bool ByteArrayData::removeMemoryView(DomainEnv* view) {
    for (uint32_t i = 0; i < m_memoryViews.length(); ++i) {
        if (m_memoryViews.get(i) == view) {
            m_memoryViews.removeAt(i);
            return true;
        }
    }
    return false;
}

// The codecs' output: fresh storage of the array, grown without losing any byte written so far
// (the codecs write past the length, so the whole capacity is kept). A failure to grow is caught
// here, inside the codec's call, and comes back as null.
class ByteArrayData::CompressionSink final : public CompressionOutput {
public:
    explicit CompressionSink(ByteArrayData& data) : m_data(data) {}
    uint8_t* reserve(uint32_t bytes) override {
        ByteArrayBuffer& buffer = *m_data.m_buffer.get();
        buffer.storeLength(buffer.capacity());
        if (!m_data.tryEnsureCapacity(bytes, nullptr)) return nullptr;
        return buffer.data();
    }

private:
    ByteArrayData& m_data;
};

void ByteArrayData::compress(String* algorithm) { transform(algorithm, true); }

void ByteArrayData::uncompress(String* algorithm) { transform(algorithm, false); }

void ByteArrayData::transform(String* algorithm, bool compressing) {
    if (algorithm == nullptr) {
        if (m_toplevel != nullptr) m_toplevel->throwNullArgumentError("algorithm");
        throwBuiltinError(m_core, nullptr, Toplevel::kTypeErrorClassIndex, kNullArgumentError);
    }
    CompressionAlgorithm kind;
    if (!compressionAlgorithmFromName(algorithm, &kind)) {
        throwBuiltinError(m_core, m_toplevel, Toplevel::kIOErrorClassIndex, kCompressionIOError);
    }
    if ((m_shareable && m_buffer->refCount() > 1) || m_memoryViews.length() != 0) {
        throwBuiltinError(m_core, m_toplevel, Toplevel::kArgumentErrorClassIndex, kSharedStorageError);
    }
    ByteArrayBuffer& buffer = *m_buffer.get();
    const uint32_t oldLength = buffer.length();
    if (oldLength == 0) return;
    uint8_t* const oldArray = buffer.data();
    const uint32_t oldCapacity = buffer.capacity();
    const bool oldBorrowed = buffer.copyOnWrite();
    const uint32_t oldPosition = m_position;
    const void* const oldOwner = m_dataOwner;

    // Detached: the old bytes are the input and stay allocated until the output is complete.
    buffer.setStorage(nullptr, 0);
    buffer.storeLength(0);
    buffer.setCopyOnWrite(false);
    m_position = 0;
    m_dataOwner = nullptr;

    CompressionSink sink(*this);
    uint32_t outLength = 0;
    const CompressionResult result =
        compressing ? ByteArrayCompression::compress(kind, oldArray, oldLength, oldCapacity, sink, &outLength)
                    : ByteArrayCompression::uncompress(kind, oldArray, oldLength, oldCapacity, sink, &outLength);
    if (result != CompressionResult::kDone) {
        releaseStorage();
        buffer.setStorage(oldArray, oldCapacity);
        buffer.storeLength(oldLength);
        buffer.setCopyOnWrite(oldBorrowed);
        m_position = oldPosition;
        m_dataOwner = oldOwner;
        // Every failure is raised, LZMA's included: damaged, short or unencodable data is
        // never reported as done.
        if (result == CompressionResult::kOutOfMemory || result == CompressionResult::kSizeTooLarge) {
            throwMemoryError();
        }
        throwBuiltinError(m_core, m_toplevel, Toplevel::kIOErrorClassIndex, kCompressionIOError);
    }
    buffer.storeLength(outLength);
    m_position = compressing ? outLength : 0;
    if (oldArray != nullptr && !oldBorrowed) release(oldArray, oldCapacity);
}

void ByteArrayData::setShareable(bool shareable) {
    if (m_nonShareableUse) {
        throwBuiltinError(m_core, m_toplevel, Toplevel::kArgumentErrorClassIndex, kSharedStorageError);
    }
    if (shareable) m_shareable = true;
}

int32_t ByteArrayData::atomicCompareAndSwapIntAt(uint32_t byteIndex, int32_t expected, int32_t newValue) {
    const uint32_t bytes = length();
    if (bytes <= 3 || byteIndex > bytes - 4 || byteIndex % 4 != 0) {
        throwBuiltinError(m_core, m_toplevel, kRangeErrorClassIndex, kViewRangeError);
    }
    // Aligned: the storage starts on an allocator boundary and the index is a multiple of 4.
    std::atomic_ref<int32_t> word(*reinterpret_cast<int32_t*>(getWritableBuffer() + byteIndex));
    int32_t found = expected;
    word.compare_exchange_strong(found, newValue, std::memory_order_seq_cst);
    return found;
}

uint32_t ByteArrayData::atomicCompareAndSwapLength(uint32_t expectedLength, uint32_t newLength) {
    if (newLength < kMinimumViewLength && m_memoryViews.length() != 0) {
        throwBuiltinError(m_core, m_toplevel, Toplevel::kErrorClassIndex, kViewRangeError);
    }
    // Compared and set in one task: no other worker changes the length in between.
    struct Args {
        uint32_t expected;
        uint32_t length;
        uint32_t found;
    } args{expectedLength, newLength, 0};
    runResizing(
        [](ByteArrayData& d, void* a) {
            auto* cas = static_cast<Args*>(a);
            cas->found = d.length();
            if (cas->found == cas->expected) d.doSetLength(cas->length, true);
        },
        &args);
    return args.found;
}

void ByteArrayData::notifyViews() {
    uint8_t* array = m_buffer->data();
    const uint32_t bytes = length();
    for (uint32_t i = m_memoryViews.length(); i-- > 0;) {
        if (DomainEnv* view = m_memoryViews.get(i)) {
            view->notifyMemoryChanged(array, bytes);
        } else {
            m_memoryViews.removeAt(i);
        }
    }
}

struct ByteArrayData::SharedResize {
    ByteArrayData* data;
    void (*operation)(ByteArrayData&, void*);
    void* argument;
    Exception* thrown;
};

void ByteArrayData::runSharedResize(void* argument) {
    auto* call = static_cast<SharedResize*>(argument);
    ByteArrayData& self = *call->data;
    const uint8_t* const array = self.m_buffer->data();
    const uint32_t bytes = self.length();
    ExceptionFrame frame;
    frame.beginTry(self.m_core);
    if (setjmp(frame.jumpBuffer) == 0) {
        call->operation(self, call->argument);
        frame.endTry();
    } else {
        frame.beginCatch();
        call->thrown = self.m_core->pendingException();
    }
    if (self.m_buffer->data() == array && self.length() == bytes) return;
    // The other holders' domains may point at the old bytes: their workers are stopped, so
    // their views are set here, before any of them runs script again.
    for (ByteArrayData* holder : self.m_buffer->viewHolders()) {
        if (holder != &self) holder->notifyViews();
    }
}

void ByteArrayData::runResizing(void (*operation)(ByteArrayData&, void*), void* argument) {
    if (storageShared()) {
        if (CoreSafepointTaskRunner runner = coreSafepointTaskRunner()) {
            SharedResize call{this, operation, argument, nullptr};
            if (runner(m_core, &ByteArrayData::runSharedResize, &call)) {
                if (call.thrown != nullptr) {
                    // Thrown on as it was raised, without a second telemetry record.
                    ExceptionFrame* frame = m_core->currentExceptionFrame();
                    if (frame != nullptr && frame->core == m_core) frame->throwTo(call.thrown);
                    m_core->throwException(call.thrown);
                }
                return;
            }
        }
    }
    operation(*this, argument);
}
