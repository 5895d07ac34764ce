#include "platform/generic/stage3dgl/GLBufferStorage.h"

#include <cstdlib>
#include <cstring>

#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"

bool GLBufferStorage::Allocate(Context3DOpenGL* context, GLenum target, size_t bytes, int32_t scriptUsage,
                               size_t shadowLimit) {
    Release(context);
    usage = scriptUsage == 1 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    if (bytes == 0) return false;
    if (!context || !context->UsesVertexBufferObjects()) {
        isGLBuffer = false;
        clientData = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (!clientData) return false;
        size = bytes;
        return true;
    }
    isGLBuffer = true;
    Stage3DGPULock lock(context->GLContext(), kGPUOwnerResource, context, kGPUOwnerDraw, context);
    if (!lock.Ok()) return false;
    if (context->KeepsBufferShadowCopies() && bytes <= shadowLimit)
        clientData = static_cast<uint8_t*>(std::calloc(bytes, 1));
    glGenBuffers(1, &glName);
    if (target == GL_ARRAY_BUFFER)
        context->Shadow().arrayBuffer = 0;
    else
        context->Shadow().elementBuffer = 0;
    glBindBuffer(target, glName);
    glBufferData(target, GLsizeiptr(bytes), nullptr, usage);
    glBindBuffer(target, 0);
    if (glGetError() != GL_NO_ERROR) {
        if (target == GL_ELEMENT_ARRAY_BUFFER) ZORVEL_ASSERT_FAILED();
        glDeleteBuffers(1, &glName);
        glName = 0;
        return false;
    }
    size = bytes;
    return true;
}

void GLBufferStorage::Bind(Context3DOpenGL* context, GLenum target, uint32_t identity, bool force) {
    uint32_t& shadow = target == GL_ARRAY_BUFFER ? context->Shadow().arrayBuffer : context->Shadow().elementBuffer;
    if (shadow == identity && !force) return;
    shadow = identity;
    glBindBuffer(target, glName);
}

bool GLBufferStorage::Write(Context3DOpenGL* context, GLenum target, uint32_t identity, size_t offset, const void* data,
                            size_t length) {
    if (!isGLBuffer) {
        if (!clientData) return false;
        std::memcpy(clientData + offset, data, length);
        return true;
    }
    if (!glName || !context) return false;
    if (clientData) {
        std::memcpy(clientData + offset, data, length);
        if (offset + length > pendingBytes) pendingBytes = offset + length;
        return true;
    }
    Stage3DGPULock lock(context->GLContext(), kGPUOwnerResource, context, kGPUOwnerDraw, context);
    if (!lock.Ok()) return false;
    Bind(context, target, identity, context->RebindsOnProgramChange() && context->ProgramChanged());
    if (offset == 0 && length == size)
        glBufferData(target, GLsizeiptr(length), data, usage);
    else
        glBufferSubData(target, GLintptr(offset), GLsizeiptr(length), data);
    return true;
}

void GLBufferStorage::Transfer(GLenum target) {
    if (pendingBytes == 0 || !clientData) return;
    if (pendingBytes == size)
        glBufferData(target, GLsizeiptr(pendingBytes), clientData, usage);
    else
        glBufferSubData(target, 0, GLsizeiptr(pendingBytes), clientData);
    pendingBytes = 0;
}

void GLBufferStorage::Release(Context3DOpenGL* context) {
    if (isGLBuffer && glName && context) {
        Stage3DGPULock lock(context->GLContext(), kGPUOwnerResource, context, kGPUOwnerDraw, context);
        if (lock.Ok()) {
            context->GLContext()->PrepareObjectDeletion();
            glDeleteBuffers(1, &glName);
            context->Shadow().arrayBuffer = 0;
            context->Shadow().elementBuffer = 0;
        }
    }
    glName = 0;
    isGLBuffer = false;
    std::free(clientData);
    clientData = nullptr;
    pendingBytes = 0;
    size = 0;
}
