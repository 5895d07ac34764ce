#include "platform/generic/stage3dgl/VertexBufferOpenGL.h"

#include <vector>

#include "platform/generic/stage3dgl/Context3DOpenGL.h"

namespace {
constexpr size_t kVertexShadowLimit = 32767;
}

VertexBufferOpenGL::VertexBufferOpenGL(Context3DOpenGL* context, int32_t usage) : Context3DVertexBuffer(context) {
    m_usage = usage;
}

VertexBufferOpenGL::~VertexBufferOpenGL() { Release(); }

Context3DOpenGL* VertexBufferOpenGL::GL() const { return static_cast<Context3DOpenGL*>(m_owner); }

void VertexBufferOpenGL::Release() {
    // The back-end gives the reserved bytes back as the storage goes (the script object does not).
    const size_t bytes = m_storage.size;
    m_storage.Release(GL());
    if (m_owner && bytes) m_owner->ReleaseResource(kResourceVertexBuffer, bytes);
    m_numVertices = m_data32PerVertex = 0;
}

void VertexBufferOpenGL::DetachFromContext() {
    Release();
    Context3DVertexBuffer::DetachFromContext();
}

bool VertexBufferOpenGL::Allocate(int32_t numVertices, int32_t data32PerVertex) {
    if (numVertices == m_numVertices && data32PerVertex == m_data32PerVertex && IsValid()) return true;
    if (numVertices <= 0 || data32PerVertex <= 0) return false;
    m_storage.Release(GL());
    const uint64_t bytes = uint64_t(numVertices) * uint64_t(data32PerVertex) * 4;
    if (bytes > 0x7fffffffu) return false;
    if (!m_storage.Allocate(GL(), GL_ARRAY_BUFFER, size_t(bytes), m_usage, kVertexShadowLimit)) return false;
    m_numVertices = numVertices;
    m_data32PerVertex = data32PerVertex;
    return true;
}

bool VertexBufferOpenGL::InRange(int32_t startVertex, int32_t numVertices) const {
    // 64 bits: start + count must not wrap past the vertex count.
    return startVertex >= 0 && numVertices > 0 && int64_t(startVertex) + numVertices <= m_numVertices;
}

bool VertexBufferOpenGL::UploadBytes(const uint8_t* bytes, int32_t sourceStride, int32_t startVertex,
                                     int32_t numVertices) {
    if (!bytes || sourceStride <= 0 || !InRange(startVertex, numVertices) || sourceStride / 4 < m_data32PerVertex)
        return false;
    const size_t rowBytes = size_t(m_data32PerVertex) * 4, offset = size_t(startVertex) * rowBytes;
    if (size_t(sourceStride) == rowBytes)
        return m_storage.Write(GL(), GL_ARRAY_BUFFER, UID(), offset, bytes, rowBytes * size_t(numVertices));
    // Rows of the source stride are packed to the buffer's rows first.
    std::vector<uint8_t> packed(rowBytes * size_t(numVertices));
    for (int32_t v = 0; v < numVertices; ++v)
        std::copy(bytes + size_t(v) * size_t(sourceStride), bytes + size_t(v) * size_t(sourceStride) + rowBytes,
                  packed.begin() + ptrdiff_t(size_t(v) * rowBytes));
    return m_storage.Write(GL(), GL_ARRAY_BUFFER, UID(), offset, packed.data(), packed.size());
}

bool VertexBufferOpenGL::UploadNumbers(const double* numbers, int32_t startVertex, int32_t numVertices) {
    if (!numbers || !InRange(startVertex, numVertices)) return false;
    const size_t count = size_t(numVertices) * size_t(m_data32PerVertex);
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = float(numbers[i]);
    const size_t rowBytes = size_t(m_data32PerVertex) * 4;
    return m_storage.Write(GL(), GL_ARRAY_BUFFER, UID(), size_t(startVertex) * rowBytes, values.data(), count * 4);
}
