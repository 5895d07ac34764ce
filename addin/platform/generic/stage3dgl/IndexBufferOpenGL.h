#pragma once

#include "core/Bitmap3D/Context3DResource.h"
#include "platform/generic/stage3dgl/GLBufferStorage.h"

class Context3DOpenGL;

// 16-bit indices in a GL buffer object or in client memory.
class IndexBufferOpenGL : public Context3DIndexBuffer {
public:
    IndexBufferOpenGL(Context3DOpenGL* context, int32_t usage);
    ~IndexBufferOpenGL() override;
    void DetachFromContext() override;
    bool IsValid() const override { return m_numIndices != 0 && m_storage.Valid(); }
    bool Allocate(int32_t numIndices) override;
    bool Upload(const uint16_t* indices, int32_t startIndex, int32_t count) override;
    bool UploadFromWords(const uint32_t* values, int32_t startIndex, int32_t count) override;
    GLBufferStorage& Storage() { return m_storage; }

private:
    Context3DOpenGL* GL() const;
    void Release();
    GLBufferStorage m_storage;
};
