#include "platform/generic/stage3dgl/IndexBufferOpenGL.h"

#include <vector>

#include "platform/generic/stage3dgl/Context3DOpenGL.h"

namespace {
constexpr size_t kIndexShadowLimit = 16383 * 2;
}

IndexBufferOpenGL::IndexBufferOpenGL(Context3DOpenGL* context, int32_t usage) : Context3DIndexBuffer(context) {
    m_usage = usage;
}

IndexBufferOpenGL::~IndexBufferOpenGL() { Release(); }

Context3DOpenGL* IndexBufferOpenGL::GL() const { return static_cast<Context3DOpenGL*>(m_owner); }

void IndexBufferOpenGL::Release() {
    // The back-end gives the reserved bytes back as the storage goes (the script object does not).
    const size_t bytes = m_storage.size;
    m_storage.Release(GL());
    if (m_owner && bytes) m_owner->ReleaseResource(kResourceIndexBuffer, bytes);
    m_numIndices = 0;
}

void IndexBufferOpenGL::DetachFromContext() {
    Release();
    Context3DIndexBuffer::DetachFromContext();
}

bool IndexBufferOpenGL::Allocate(int32_t numIndices) {
    if (numIndices == m_numIndices && IsValid()) return true;
    if (numIndices <= 0) return false;
    m_storage.Release(GL());
    if (!m_storage.Allocate(GL(), GL_ELEMENT_ARRAY_BUFFER, size_t(numIndices) * 2, m_usage, kIndexShadowLimit))
        return false;
    m_numIndices = numIndices;
    m_smallestIndex = 0;
    m_largestIndex = 0;
    return true;
}

bool IndexBufferOpenGL::Upload(const uint16_t* indices, int32_t startIndex, int32_t count) {
    if (!indices || !m_storage.Valid()) return false;
    if (m_storage.clientData) {
        // Client memory, or the shadow a draw transfers.
        if (!RecordIndices(indices, startIndex, count, reinterpret_cast<uint16_t*>(m_storage.clientData))) return false;
        const size_t end = (size_t(startIndex) + size_t(count)) * 2;
        if (m_storage.isGLBuffer && end > m_storage.pendingBytes) m_storage.pendingBytes = end;
        return true;
    }
    if (!RecordIndices(indices, startIndex, count, nullptr)) return false;
    return m_storage.Write(GL(), GL_ELEMENT_ARRAY_BUFFER, UID(), size_t(startIndex) * 2, indices, size_t(count) * 2);
}

bool IndexBufferOpenGL::UploadFromWords(const uint32_t* values, int32_t startIndex, int32_t count) {
    if (!values || !m_storage.Valid() || startIndex < 0 || count < 0) return false;
    std::vector<uint16_t> indices(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) indices[size_t(i)] = uint16_t(values[i]);
    return Upload(indices.data(), startIndex, count);
}
