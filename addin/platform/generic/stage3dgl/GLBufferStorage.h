#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/generic/stage3dgl/GLHeaders.h"

class Context3DOpenGL;

// The storage of a vertex or index buffer: a GL buffer object (optionally with a client-side shadow that
// draws transfer), or plain client memory where the driver's buffer objects are not used.
struct GLBufferStorage {
    bool isGLBuffer = false;
    GLuint glName = 0;
    uint8_t* clientData = nullptr;
    size_t pendingBytes = 0;
    size_t size = 0;
    GLenum usage = GL_STATIC_DRAW;

    // target: GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER; a shadow is kept up to shadowLimit bytes.
    bool Allocate(Context3DOpenGL* context, GLenum target, size_t bytes, int32_t scriptUsage, size_t shadowLimit);
    // Writes bytes at offset (the caller checked the range).
    bool Write(Context3DOpenGL* context, GLenum target, uint32_t identity, size_t offset, const void* data,
               size_t length);
    // Sends a shadow's pending prefix to GL (the buffer is bound by the caller).
    void Transfer(GLenum target);
    void Release(Context3DOpenGL* context);
    bool Valid() const { return isGLBuffer ? glName != 0 : clientData != nullptr; }
    // Binds the buffer unless the context's shadow says it is bound.
    void Bind(Context3DOpenGL* context, GLenum target, uint32_t identity, bool force);
};
