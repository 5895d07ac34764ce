// The execution of one recorded clear or draw through the state shadow: only changed values reach GL.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/PlayerTrace.h"
#include "platform/generic/stage3dgl/Context3DOpenGL.h"
#include "platform/generic/stage3dgl/GLTextureHandle.h"
#include "platform/generic/stage3dgl/IndexBufferOpenGL.h"
#include "platform/generic/stage3dgl/ProgramOpenGL.h"
#include "platform/generic/stage3dgl/VertexBufferOpenGL.h"

namespace {

// clang-format off
constexpr GLenum kBlendFactors[10] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_COLOR};
constexpr GLenum kCompareModes[8] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GEQUAL, GL_GREATER,
    GL_NOTEQUAL};
constexpr GLenum kStencilActions[8] = {GL_KEEP, GL_ZERO, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP,
    GL_REPLACE};
constexpr GLenum kMinFilters[2][3] = {{GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
    {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
// clang-format on

GLenum Blend(int32_t code) { return code >= 0 && code < 10 ? kBlendFactors[code] : GL_ONE; }
GLenum Compare(int32_t code) { return code >= 0 && code < 8 ? kCompareModes[code] : GL_ALWAYS; }
GLenum Action(int32_t code) { return code >= 0 && code < 8 ? kStencilActions[code] : GL_KEEP; }

bool SameSet(const Context3DStencilSet& a, const Context3DStencilSet& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool TargetHasDepth(const Context3DRenderState& s) {
    return s.colorOutputs[0].texture ? s.colorOutputs[0].target.depthAndStencil != 0
                                     : s.backBuffer.depthAndStencil != 0;
}

}  // namespace

bool Context3DOpenGL::ExecuteState() {
    Context3DRenderState* state = ExecutingStateForValidation();
    if (!state || !ValidateDraw(*state, nullptr)) return false;
    if (IsNoOpCommand(*state)) return true;
    Stage3DGPULock lock(m_glContext, kGPUOwnerDraw, this, kGPUOwnerResource, this);
    if (!lock.Ok()) return false;
    bool reset = lock.OwnerChanged() || m_batchOwnerChanged;
    m_batchOwnerChanged = false;
    // The frames that arrived since the last draw reach the surfaces the draw samples; an upload
    // leaves other bindings than the shadows know.
    if (state->command == kCommandDraw) (void)UpdateVideoTextures(*state, &reset);
    if (reset) m_shadow.Reset();
    if (!ApplyViewport(reset)) return false;
    return state->command == kCommandClear ? ExecuteClear(*state) : ExecuteDraw(*state, reset);
}

bool Context3DOpenGL::ExecuteClear(const Context3DRenderState& s) {
    GLbitfield bits = 0;
    const bool depth = TargetHasDepth(s);
    if ((s.clearMask & kClearDepth) && depth) {
        glClearDepth(s.clearDepth);
        glDepthMask(GL_TRUE);
        m_shadow.depthWrite = true;
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if ((s.clearMask & kClearStencil) && depth) {
        glClearStencil(s.clearStencil);
        glStencilMask(255);
        m_shadow.stencilWriteMask = 255;
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    if (s.clearMask & kClearColor) {
        glClearColor(s.clearRed, s.clearGreen, s.clearBlue, s.clearAlpha);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        m_shadow.colorMask = 15;
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (s.clearMask == 0) ZORVEL_ASSERT_FAILED();
    for (int32_t& v : m_shadow.scissor) v = 0;
    m_shadow.program = 0;
    glUseProgram(0);
    if (!s.colorOutputs[0].texture && m_glContext->IsWindowRectMode()) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(m_glContext->WindowOriginX(), m_glContext->WindowOriginY(), s.activeTarget.width,
                  s.activeTarget.height);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    if (bits) glClear(bits);
    glDisable(GL_SCISSOR_TEST);
    AccumulateClearMask(s);
    return true;
}

bool Context3DOpenGL::ExecuteDraw(const Context3DRenderState& s, bool reset) {
    if (s.command != kCommandDraw) ZORVEL_ASSERT_FAILED();
    ApplySamplers();
    auto* program = static_cast<ProgramOpenGL*>(s.program);
    if (m_rebindOnProgramChange) m_programChanged = m_shadow.program != (program ? program->UID() : 0);
    if (!m_shadow.drawSetUp) {
        m_shadow.drawSetUp = true;
        m_shadow.cull = 255;
        m_shadow.stencilMode = 4;
        m_shadow.scissor[0] = m_shadow.scissor[2] = 0x4001;
    }
    if (s.blendSource != m_shadow.blendSource || s.blendDestination != m_shadow.blendDestination) {
        m_shadow.blendSource = s.blendSource;
        m_shadow.blendDestination = s.blendDestination;
        if (s.blendSource == kBlendOne && s.blendDestination == kBlendZero) {
            glDisable(GL_BLEND);
        } else {
            glEnable(GL_BLEND);
            glBlendFunc(Blend(s.blendSource), Blend(s.blendDestination));
        }
    }
    if (s.culling != m_shadow.cull) {
        m_shadow.cull = s.culling;
        if (s.culling == kFaceNone) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(s.culling == kFaceFront ? GL_FRONT : s.culling == kFaceBack ? GL_BACK : GL_FRONT_AND_BACK);
        }
    }
    const bool depthPresent = TargetHasDepth(s), depthWrite = (s.writeMask & kWriteMaskDepth) != 0;
    if (s.depthCompare != m_shadow.depthCompare || depthPresent != m_shadow.depthPresent ||
        depthWrite != m_shadow.depthWrite) {
        m_shadow.depthCompare = s.depthCompare;
        m_shadow.depthPresent = depthPresent;
        m_shadow.depthWrite = depthWrite;
        if (depthPresent && (s.depthCompare != kCompareAlways || depthWrite)) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(Compare(s.depthCompare));
            glDepthMask(depthWrite ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
    }
    const int32_t mode = GetStencilMode(s);
    if (mode == 0) {
        if (m_shadow.stencilMode != 0) {
            m_shadow.stencilMode = 0;
            glDisable(GL_STENCIL_TEST);
        }
    } else if (mode != m_shadow.stencilMode || s.stencilReference != m_shadow.stencilReference ||
               s.stencilReadMask != m_shadow.stencilReadMask || s.stencilWriteMask != m_shadow.stencilWriteMask ||
               !SameSet(s.stencilBack, m_shadow.stencilBack) || !SameSet(s.stencilFront, m_shadow.stencilFront)) {
        m_shadow.stencilMode = mode;
        m_shadow.stencilReference = s.stencilReference;
        m_shadow.stencilReadMask = s.stencilReadMask;
        m_shadow.stencilWriteMask = s.stencilWriteMask;
        m_shadow.stencilBack = s.stencilBack;
        m_shadow.stencilFront = s.stencilFront;
        glEnable(GL_STENCIL_TEST);
        glStencilMask(s.stencilWriteMask);
        auto apply = [&](GLenum face, const Context3DStencilSet& set, bool separate) {
            if (separate) {
                glStencilFuncSeparate(face, Compare(set.compareMode), s.stencilReference, s.stencilReadMask);
                glStencilOpSeparate(face, Action(set.actionOnDepthPassStencilFail), Action(set.actionOnDepthFail),
                                    Action(set.actionOnBothPass));
            } else {
                glStencilFunc(Compare(set.compareMode), s.stencilReference, s.stencilReadMask);
                glStencilOp(Action(set.actionOnDepthPassStencilFail), Action(set.actionOnDepthFail),
                            Action(set.actionOnBothPass));
            }
        };
        if (mode == 3) {
            apply(GL_BACK, s.stencilBack, true);
            apply(GL_FRONT, s.stencilFront, true);
        } else {
            apply(GL_FRONT_AND_BACK, mode == 1 ? s.stencilBack : s.stencilFront, false);
        }
    }
    const uint32_t colorMask = s.writeMask & 15u;
    if (colorMask != m_shadow.colorMask) {
        m_shadow.colorMask = colorMask;
        glColorMask((colorMask & 1) != 0, (colorMask & 2) != 0, (colorMask & 4) != 0, (colorMask & 8) != 0);
    }
    // After another owner the generic attributes take their defaults again.
    ApplyVertexStreams(reset);
    if (!program || !program->GLSL()) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (program->UID() != m_shadow.program) {
        m_shadow.program = program->UID();
        program->GLSL()->Use();
        if (!program->GLSL()->IsCurrent()) ZORVEL_ASSERT_FAILED();
    }
    ApplyConstants(s);
    ApplyScissor(s);
    auto* indices = static_cast<IndexBufferOpenGL*>(s.indexBuffer);
    GLBufferStorage& storage = indices->Storage();
    const void* pointer;
    if (storage.isGLBuffer) {
        if (indices->UID() != m_shadow.elementBuffer) {
            m_shadow.elementBuffer = indices->UID();
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, storage.glName);
        }
        storage.Transfer(GL_ELEMENT_ARRAY_BUFFER);
        pointer = reinterpret_cast<const void*>(uintptr_t(s.firstIndex) * 2);
    } else {
        if (m_shadow.elementBuffer != 0) {
            m_shadow.elementBuffer = 0;
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
        pointer = storage.clientData + size_t(s.firstIndex) * 2;
    }
    glDrawElements(GL_TRIANGLES, s.numTriangles * 3, GL_UNSIGNED_SHORT, pointer);
    m_programChanged = false;
    return true;
}

void Context3DOpenGL::ApplySamplers() {
    Context3DRenderState& s = *ExecutingStateForValidation();
    for (int slot = 0; slot < kContext3DSamplers; ++slot) {
        Context3DTextureBase* t = s.samplerTextures[slot];
        if (!t) continue;
        const uint64_t token = s.samplerTokens[slot];
        if ((token >> 32 & 0xff) != 5) ZORVEL_ASSERT_FAILED();
        GLTextureHandle* h = GLHandleOf(t);
        if (!h) {
            ZORVEL_ASSERT_FAILED();
            continue;
        }
        const int32_t type = t->GetType();
        if ((type == kResourceTexture || type == kResourceCubeTexture) && t->m_mipmapsPending &&
            !IsSingleLevelSampler(token)) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(h->target, h->copyName ? h->copyName : h->mainName);
            glGenerateMipmap(h->target);
            glBindTexture(h->target, 0);
            m_shadow.textureUnits[0] = 0;
            t->m_mipmapsPending = 0;
        } else if (type == kResourceVideoTexture) {
            h->BindForSampler(slot);
        }
    }
    int extraUnits = 0;
    GLint activeUnit = -1;
    for (int slot = 0; slot < kContext3DSamplers; ++slot) {
        Context3DTextureBase* t = s.samplerTextures[slot];
        GLTextureHandle* h = t ? GLHandleOf(t) : nullptr;
        if (!h) continue;
        // A video texture before its first frame leaves the unit as it was.
        if (t->GetType() == kResourceVideoTexture &&
            (t->m_width == 0 || !static_cast<Context3DVideoTexture*>(t)->HasFrame()))
            continue;
        const int unit = slot + extraUnits;
        uint64_t token = s.samplerTokens[slot];
        const int32_t mode = t->GetCompressionSupport();
        const bool twoUnits = mode == 32 || (mode == 64 && (token >> 40 & 15) == 6);
        if (twoUnits) ++extraUnits;
        if (unit >= 32) continue;
        if (t->GetType() == kResourceCubeTexture && m_cubeMipNearestQuirk && (token >> 56 & 15) == 0)
            token |= uint64_t(1) << 56;
        const int units = twoUnits ? 2 : 1;
        if (m_shadow.textureUnits[unit] != t->UID() || (twoUnits && m_shadow.textureUnits[unit + 1] != 0xffffffffu)) {
            m_shadow.textureUnits[unit] = t->UID();
            if (twoUnits) m_shadow.textureUnits[unit + 1] = 0xffffffffu;
            for (int u = 0; u < units; ++u) {
                if (activeUnit != unit + u) {
                    glActiveTexture(GLenum(GL_TEXTURE0 + unit + u));
                    activeUnit = unit + u;
                }
                glBindTexture(h->target, h->copyName ? h->copyName : u == 0 ? h->sampleName : h->sampleAlphaName);
            }
        }
        const uint32_t filter = uint32_t(token >> 60 & 15), mip = uint32_t(token >> 56 & 15),
                       wrap = uint32_t(token >> 52 & 15);
        const bool invalid = h->cachedSampler == GLTextureHandle::kInvalidSampler;
        const bool filtersDiffer =
            invalid || filter != (h->cachedSampler >> 60 & 15) || mip != (h->cachedSampler >> 56 & 15);
        const bool wrapDiffers = invalid || wrap != (h->cachedSampler >> 52 & 15);
        for (int u = 0; u < units && (filtersDiffer || (wrapDiffers && h->target != GL_TEXTURE_CUBE_MAP)); ++u) {
            if (activeUnit != unit + u) {
                glActiveTexture(GLenum(GL_TEXTURE0 + unit + u));
                activeUnit = unit + u;
            }
            if (filtersDiffer) {
                if (filter <= 1) {
                    if (m_maxAnisotropy >= 1.0f) glTexParameterf(h->target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
                    glTexParameteri(h->target, GL_TEXTURE_MAG_FILTER, filter ? GL_LINEAR : GL_NEAREST);
                    glTexParameteri(h->target, GL_TEXTURE_MIN_FILTER, GLint(kMinFilters[filter][std::min(mip, 2u)]));
                } else if (m_maxAnisotropy >= 1.0f) {
                    const float n = float(1 << (filter - 1));
                    glTexParameterf(h->target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(m_maxAnisotropy, n));
                }
            }
            if (wrapDiffers && h->target != GL_TEXTURE_CUBE_MAP) {
                const bool repeatS = wrap == 1 || wrap == 3, repeatT = wrap == 1 || wrap == 2;
                glTexParameteri(h->target, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : GL_CLAMP_TO_EDGE);
                glTexParameteri(h->target, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            }
        }
        h->cachedSampler = token;
    }
}

void Context3DOpenGL::ApplyVertexStreams(bool reset) {
    const Context3DRenderState& s = *ExecutingState();
    const int n = std::min(m_maxVertexAttribs, 16);
    if (reset)
        for (int i = 0; i < n; ++i) glVertexAttrib4f(GLuint(i), 0, 0, 0, 1);
    const bool rebind = m_rebindOnProgramChange && m_programChanged;
    int a = 0;
    for (int slot = 0; slot < kContext3DStreams; ++slot) {
        const Context3DVertexStream& stream = s.streams[slot];
        if (stream.format == 0 || !stream.buffer) continue;
        auto* buffer = static_cast<VertexBufferOpenGL*>(stream.buffer);
        GLStateShadow::Attribute& shadow = m_shadow.attributes[a];
        const uint32_t identity = buffer->UID();
        if (shadow.format == stream.format && shadow.buffer == identity && shadow.offset == stream.offset && !reset &&
            !rebind && shadow.enabled == 1) {
            ++a;
            continue;
        }
        shadow.format = stream.format;
        shadow.buffer = identity;
        shadow.offset = stream.offset;
        const GLboolean normalized = stream.format == kVertexBytes4 ? GL_TRUE : GL_FALSE;
        const GLenum type = normalized ? GL_UNSIGNED_BYTE : GL_FLOAT;
        const GLint size = stream.format == kVertexBytes4 ? 4 : stream.format / 16;
        const GLsizei stride = GLsizei(buffer->m_data32PerVertex * 4);
        GLBufferStorage& storage = buffer->Storage();
        const void* pointer;
        if (storage.isGLBuffer) {
            storage.Bind(this, GL_ARRAY_BUFFER, identity, rebind);
            storage.Transfer(GL_ARRAY_BUFFER);
            pointer = reinterpret_cast<const void*>(uintptr_t(stream.offset));
        } else {
            if (m_shadow.arrayBuffer != 0) {
                m_shadow.arrayBuffer = 0;
                glBindBuffer(GL_ARRAY_BUFFER, 0);
            }
            pointer = storage.clientData + stream.offset;
            shadow.pointer = nullptr;
            shadow.pointerBuffer = 0xffffffffu;
        }
        if (shadow.enabled != 1) {
            shadow.enabled = 1;
            shadow.pointer = nullptr;
            shadow.pointerBuffer = 0xffffffffu;
            if (a < n) glEnableVertexAttribArray(GLuint(a));
        }
        if (shadow.pointer != pointer || shadow.size != size || shadow.type != type ||
            shadow.normalized != normalized || shadow.stride != stride || shadow.pointerBuffer != identity || rebind) {
            shadow.pointer = pointer;
            shadow.size = size;
            shadow.type = type;
            shadow.normalized = normalized;
            shadow.stride = stride;
            shadow.pointerBuffer = identity;
            if (a < n) glVertexAttribPointer(GLuint(a), size, type, normalized, stride, pointer);
        }
        ++a;
    }
    for (int i = a; i < 16; ++i) {
        GLStateShadow::Attribute& shadow = m_shadow.attributes[i];
        if (shadow.enabled != 0 || shadow.buffer != 0 || shadow.format != 0) {
            shadow = {0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0};
            if (i < n) glDisableVertexAttribArray(GLuint(i));
        }
    }
}

void Context3DOpenGL::ApplyConstants(const Context3DRenderState& s) {
    ShadersGLSL* glsl = static_cast<ProgramOpenGL*>(s.program)->GLSL();
    const ShadersGLSL::Locations* table = glsl->Table();
    if (!table) return;
    if (table->arrayLocation != -1) {
        int32_t runStart = -1;
        auto send = [&](int32_t end) {
            if (runStart < 0) return;
            std::memcpy(glsl->m_vertexCache[runStart], s.vertexConstants[runStart], size_t(end - runStart) * 16);
            glUniform4fv(table->vertexLocations[runStart], end - runStart, s.vertexConstants[runStart]);
            runStart = -1;
        };
        for (int32_t k = 0; k <= table->highestVertexConstant; ++k) {
            if (std::memcmp(glsl->m_vertexCache[k], s.vertexConstants[k], 16) != 0) {
                if (runStart < 0) runStart = k;
            } else {
                send(k);
            }
        }
        send(table->highestVertexConstant + 1);
    } else {
        for (int32_t k = 0; k <= table->highestVertexConstant; ++k)
            if (table->vertexLocations[k] != -1 && std::memcmp(glsl->m_vertexCache[k], s.vertexConstants[k], 16) != 0) {
                std::memcpy(glsl->m_vertexCache[k], s.vertexConstants[k], 16);
                glUniform4fv(table->vertexLocations[k], 1, s.vertexConstants[k]);
            }
    }
    for (int32_t k = 0; k <= table->highestFragmentConstant; ++k)
        if (table->fragmentLocations[k] != -1 &&
            std::memcmp(glsl->m_fragmentCache[k], s.fragmentConstants[k], 16) != 0) {
            std::memcpy(glsl->m_fragmentCache[k], s.fragmentConstants[k], 16);
            glUniform4fv(table->fragmentLocations[k], 1, s.fragmentConstants[k]);
        }
    if (table->yflipLocation != -1 && glsl->m_yflipCache != -1.0f) {
        glsl->m_yflipCache = -1.0f;
        glUniform1f(table->yflipLocation, -1.0f);
    }
}

void Context3DOpenGL::ApplyScissor(const Context3DRenderState& s) {
    const int32_t rect[4] = {s.scissorX, s.scissorY, s.scissorWidth, s.scissorHeight};
    if (std::memcmp(rect, m_shadow.scissor, sizeof rect) == 0) return;
    std::memcpy(m_shadow.scissor, rect, sizeof rect);
    if (s.scissorWidth < 1 || s.scissorHeight < 1) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    const double scale = double(s.activeTarget.scaleX) * double(s.activeTarget.scaleY);
    const int32_t width = s.activeTarget.width, height = s.activeTarget.height;
    int64_t left = std::max<int64_t>(0, std::llround(s.scissorX * scale));
    int64_t right = std::min<int64_t>(width, std::llround((double(s.scissorX) + s.scissorWidth) * scale));
    int64_t top = std::max<int64_t>(0, std::llround(s.scissorY * scale));
    int64_t bottom = std::min<int64_t>(height, std::llround((double(s.scissorY) + s.scissorHeight) * scale));
    if (right < left || bottom < top || left == 134217727) {
        ZORVEL_ASSERT_FAILED();
        left = right = top = bottom = 134217727;
    }
    if (!s.colorOutputs[0].texture && m_glContext->IsWindowRectMode()) {
        left += m_glContext->WindowOriginX();
        right += m_glContext->WindowOriginX();
        top += m_glContext->WindowOriginY();
        bottom += m_glContext->WindowOriginY();
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(left), GLint(top), GLsizei(right - left), GLsizei(bottom - top));
}
