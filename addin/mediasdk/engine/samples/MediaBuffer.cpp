#include "mediasdk/engine/samples/MediaBuffer.h"

#include <cstdlib>
#include <new>

namespace mediasdk {

MediaBuffer* MediaBuffer::create(int32_t length) {
    if (length < 0) return nullptr;
    auto* buffer = new (std::nothrow) MediaBuffer();
    if (buffer == nullptr) return nullptr;
    if (length > 0) {
        buffer->m_data = static_cast<uint8_t*>(std::malloc(size_t(length)));
        if (buffer->m_data == nullptr) {
            delete buffer;
            return nullptr;
        }
    }
    buffer->m_length = length;
    buffer->m_capacity = length;
    return buffer;
}

MediaBuffer* MediaBuffer::createView(CountedObject* owner, uint8_t* data, int32_t length) {
    auto* view = new (std::nothrow) MediaBuffer();
    if (view == nullptr) return nullptr;
    view->m_data = length > 0 ? data : nullptr;
    view->m_length = length;
    if (owner != nullptr) owner->addRef();
    view->m_owner = owner;
    return view;
}

MediaBuffer::~MediaBuffer() {
    if (m_capacity != 0) std::free(m_data);
}

int32_t MediaBuffer::addRef() { return kernel::atomicIncrement(&m_count); }

int32_t MediaBuffer::release() {
    const int32_t count = kernel::atomicDecrement(&m_count);
    if (count == 0) recycle();
    return count;
}

void MediaBuffer::recycle() {
    if (m_owner != nullptr) {
        CountedObject* owner = m_owner;
        m_owner = nullptr;
        m_data = nullptr;
        owner->release();
    }
    if (m_pool != nullptr) {
        m_pool->giveBack(this);
        return;
    }
    delete this;
}

MediaBufferPool::~MediaBufferPool() {
    for (uint32_t i = 0; i < m_idle.count(); ++i) delete m_idle[i];
    m_idle.clear();
}

MediaBuffer* MediaBufferPool::acquire(int32_t length) {
    if (length != MediaBuffer::kPooledSize) return MediaBuffer::create(length);
    {
        kernel::MutexLocker lock(&m_mutex);
        while (m_idle.count() > 0) {
            MediaBuffer* buffer = m_idle[m_idle.count() - 1];
            m_idle.removeAt(m_idle.count() - 1);
            if (buffer == nullptr) continue;
            if (buffer->m_capacity != MediaBuffer::kPooledSize) {
                delete buffer;
                continue;
            }
            kernel::atomicIncrement(&buffer->m_count);
            return buffer;
        }
    }
    MediaBuffer* buffer = MediaBuffer::create(length);
    if (buffer != nullptr) buffer->m_pool = this;
    return buffer;
}

void MediaBufferPool::giveBack(MediaBuffer* buffer) {
    kernel::MutexLocker lock(&m_mutex);
    // An idle array at its limit cannot keep the buffer: free it rather than lose it.
    if (!m_idle.append(buffer)) delete buffer;
}

uint32_t MediaBufferPool::idleCount() {
    kernel::MutexLocker lock(&m_mutex);
    return m_idle.count();
}

}  // namespace mediasdk
