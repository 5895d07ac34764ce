#pragma once

#include "core/Bitmap3D/Context3DResource.h"
#include "platform/generic/stage3dgl/GLBufferStorage.h"

class Context3DOpenGL;

// Vertex data in a GL buffer object or in client memory.
class VertexBufferOpenGL : public Context3DVertexBuffer {
public:
    VertexBufferOpenGL(Context3DOpenGL* context, int32_t usage);
    ~VertexBufferOpenGL() override;
    void DetachFromContext() override;
    bool IsValid() const override { return m_storage.Valid(); }
    bool Allocate(int32_t numVertices, int32_t data32PerVertex) override;
    bool UploadBytes(const uint8_t* bytes, int32_t sourceStride, int32_t startVertex, int32_t numVertices) override;
    bool UploadNumbers(const double* numbers, int32_t startVertex, int32_t numVertices) override;
    GLBufferStorage& Storage() { return m_storage; }

private:
    Context3DOpenGL* GL() const;
    void Release();
    bool InRange(int32_t startVertex, int32_t numVertices) const;
    GLBufferStorage m_storage;
};
