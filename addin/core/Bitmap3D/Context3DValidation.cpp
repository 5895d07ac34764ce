// The checks a clear or draw passes before a back-end executes it, and the small queries of execution.
#include <cstring>

#include "core/Bitmap3D/Context3D.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "platform/PlayerTrace.h"

namespace {

// Sampler token fields.
int32_t SamplerNumber(uint64_t t) { return int32_t(t & 0xffff); }
int32_t LodBias(uint64_t t) { return int32_t(t >> 16 & 0xff); }
int32_t RegisterType(uint64_t t) { return int32_t(t >> 32 & 0xff); }
int32_t FormatNibble(uint64_t t) { return int32_t(t >> 40 & 15); }
int32_t Dimension(uint64_t t) { return int32_t(t >> 44 & 15); }
int32_t Wrap(uint64_t t) { return int32_t(t >> 52 & 15); }
int32_t MipFilter(uint64_t t) { return int32_t(t >> 56 & 15); }
int32_t Filter(uint64_t t) { return int32_t(t >> 60 & 15); }

bool Fail(Context3DToplevel* toplevel, int32_t id, std::initializer_list<int32_t> arguments = {},
          bool rangeError = false) {
    if (toplevel) toplevel->ThrowErrorWithArguments(rangeError, id, arguments.begin(), int32_t(arguments.size()));
    return false;
}

bool StencilSetIsZero(const Context3DStencilSet& s) {
    return s.compareMode == 0 && s.actionOnDepthFail == 0 && s.actionOnDepthPassStencilFail == 0 &&
           s.actionOnBothPass == 0;
}

bool SameStencilSet(const Context3DStencilSet& a, const Context3DStencilSet& b) {
    return a.compareMode == b.compareMode && a.actionOnDepthFail == b.actionOnDepthFail &&
           a.actionOnDepthPassStencilFail == b.actionOnDepthPassStencilFail && a.actionOnBothPass == b.actionOnBothPass;
}

bool TargetHasDepth(const Context3DRenderState& s) {
    return s.colorOutputs[0].texture ? s.colorOutputs[0].target.depthAndStencil != 0
                                     : s.backBuffer.depthAndStencil != 0;
}

int32_t ElementBytes(int32_t format) {
    switch (format) {
    case kVertexFloat1:
    case kVertexBytes4: return 4;
    case kVertexFloat2: return 8;
    case kVertexFloat3: return 12;
    case kVertexFloat4: return 16;
    default: ZORVEL_ASSERT_FAILED(); return 0;
    }
}

}  // namespace

bool Context3D::ValidateRenderTargets(const Context3DRenderState& s, Context3DToplevel* toplevel) {
    if (s.backBuffer.width == 0 || s.backBuffer.height == 0) return Fail(toplevel, 3698);
    for (int j = 0; j < kContext3DColorOutputs; ++j) {
        const Context3DColorOutput& out = s.colorOutputs[j];
        const Context3DTextureBase* t = out.texture;
        if (!t) continue;
        const int32_t requested =
            t->m_requestedFormat >= 0 && t->m_requestedFormat < kFormatCount ? t->m_requestedFormat : 0;
        if (!kContext3DTextureFormats[requested].renderable) return Fail(toplevel, 3746);
        if (j == 0) continue;
        if (Profile() <= 2) return Fail(toplevel, m_contentVersion > 29 ? 3779 : 3724);
        const Context3DColorOutput& first = s.colorOutputs[0];
        if (!first.texture) return Fail(toplevel, 3728);
        const int32_t firstFormat =
            first.texture->m_requestedFormat >= 0 && first.texture->m_requestedFormat < kFormatCount
                ? first.texture->m_requestedFormat
                : 0;
        if (out.target.width != first.target.width || out.target.height != first.target.height ||
            out.target.depthAndStencil != first.target.depthAndStencil ||
            out.target.antiAlias != first.target.antiAlias || out.target.scaleX != first.target.scaleX ||
            out.target.scaleY != first.target.scaleY ||
            kContext3DTextureFormats[requested].bytesPerBlock != kContext3DTextureFormats[firstFormat].bytesPerBlock ||
            (t->m_optimizeForRenderToTexture != 0) != (first.texture->m_optimizeForRenderToTexture != 0))
            return Fail(toplevel, 3729);
        for (int k = j + 1; k < kContext3DColorOutputs; ++k)
            if (s.colorOutputs[k].texture == t && s.colorOutputs[k].surfaceSelector == out.surfaceSelector)
                return Fail(toplevel, 3730);
    }
    return true;
}

bool Context3D::ValidateCleared(const Context3DRenderState& s, Context3DToplevel* toplevel) {
    if (!s.colorOutputs[0].texture) {
        const uint8_t needed = s.backBuffer.depthAndStencil ? 7 : 1;
        return (m_backBufferCleared & needed) == needed ? true : Fail(toplevel, 3692);
    }
    if (ChecksRenderToTextureContent()) {
        for (const Context3DColorOutput& out : s.colorOutputs)
            if (out.texture && !out.texture->m_cleared && !out.texture->IsComplete(true)) return Fail(toplevel, 3777);
        return true;
    }
    const uint8_t needed = Profile() < 3 ? 0 : s.colorOutputs[0].target.depthAndStencil ? 7 : 1;
    return (m_renderToTextureCleared & needed) == needed ? true : Fail(toplevel, 3692);
}

bool Context3D::ValidateSampler(uint64_t token, const Context3DTextureBase* t, Context3DToplevel* toplevel) {
    if (RegisterType(token) != kPixasmSampler) return true;
    const int32_t n = SamplerNumber(token);
    if (!t || t->Owner() != this || !t->IsValid()) return Fail(toplevel, 3663, {n});
    const bool plainLevel = MipFilter(token) == 0 && LodBias(token) == 0;
    switch (t->GetType()) {
    case kResourceTexture:
        if (Dimension(token) != 0) return Fail(toplevel, 3754, {n});
        break;
    case kResourceCubeTexture:
        if (Dimension(token) != 1) return Fail(toplevel, 3754, {n});
        if (Wrap(token) != 0) return Fail(toplevel, 3753, {n});
        break;
    case kResourceRectangleTexture:
        if (Dimension(token) != 0) return Fail(toplevel, 3754, {n});
        if (!plainLevel) return Fail(toplevel, 3755, {n});
        if (Wrap(token) != 0) return Fail(toplevel, 3753, {n});
        break;
    case kResourceVideoTexture:
        if (Dimension(token) != 0) return false;
        if (!plainLevel) return Fail(toplevel, 3778, {n});
        if (Wrap(token) != 0) return Fail(toplevel, 3753, {n});
        break;
    default: ZORVEL_ASSERT_FAILED(); return false;
    }
    const int32_t requested =
        t->m_requestedFormat >= 0 && t->m_requestedFormat < kFormatCount ? t->m_requestedFormat : 0;
    if (!ChecksTextureFormatStrictly() || FormatNibble(token) == kContext3DTextureFormats[requested].samplerFormat)
        return true;
    if (toplevel && ThrowsOnFormatMismatch()) toplevel->ThrowErrorWithArguments(false, 3763, nullptr, 0);
    return false;
}

bool Context3D::ValidateDraw(Context3DRenderState& s, Context3DToplevel* toplevel) {
    if (!ValidateRenderTargets(s, toplevel)) return false;
    if (s.command == kCommandClear) return true;
    if (s.command != kCommandDraw) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (!ValidateCleared(s, toplevel)) return false;
    const Context3DProgram* program = s.program;
    if (!program || program->Owner() != this || !program->IsValid()) return Fail(toplevel, 3600);
    const Context3DIndexBuffer* indices = s.indexBuffer;
    if (!indices || indices->Owner() != this || !indices->IsValid()) return Fail(toplevel, 3601);
    if (s.numTriangles > 16777215 || s.firstIndex > 16777215 || s.numTriangles < 0 || s.firstIndex < 0)
        return Fail(toplevel, 3602, {s.numTriangles, s.firstIndex});
    if (!indices->m_pending.Empty()) return Fail(toplevel, 3601);
    if (int64_t(s.firstIndex) + 3 * int64_t(s.numTriangles) > indices->m_numIndices)
        return Fail(toplevel, 3603, {s.numTriangles, s.firstIndex, indices->m_numIndices}, true);
    const PixasmSummary& fragment = program->m_fragmentSummary;
    const PixasmSummary& vertex = program->m_vertexSummary;
    for (int i = 0; i < kContext3DColorOutputs; ++i) {
        const Context3DTextureBase* t = s.colorOutputs[i].texture;
        if (t) {
            if (t->m_streamingLevels != 0) return Fail(toplevel, 3712);
            if (fragment.outputMask[i] == 0) return Fail(toplevel, 3774);
            for (int k = 0; k < kContext3DSamplers; ++k)
                if (s.samplerTextures[k] == t) return Fail(toplevel, 3604, {k});
        } else if (i > 0 && fragment.outputMask[i] != 0) {
            return Fail(toplevel, 3774);
        }
    }
    if (fragment.depthMask != 0 && !TargetHasDepth(s)) return Fail(toplevel, 3776);
    for (int k = 0; k < kContext3DSamplers; ++k) {
        const Context3DTextureBase* t = s.samplerTextures[k];
        if (!t) continue;
        if (t->Owner() != this || !t->IsValid()) return Fail(toplevel, 3605, {k});
        if (RegisterType(fragment.samplerTokens[k]) != kPixasmSampler) return Fail(toplevel, 3697, {k});
    }
    for (int k = 0; k < kContext3DSamplers; ++k) {
        Context3DTextureBase* t = s.samplerTextures[k];
        uint64_t& token = s.samplerTokens[k];
        if (!ValidateSampler(token, t, toplevel)) return Fail(toplevel, 3606, {k});
        if (!t) continue;
        if (t->m_streamingLevels != 0 && MipFilter(token) == 0 && !t->IsComplete(true))
            return Fail(toplevel, 3713, {k});
        if (!t->IsComplete(MipFilter(token) == 0 && LodBias(token) == 0 && Dimension(token) != 1))
            return Fail(toplevel, 3700, {k});
        // Anisotropic filtering without mip levels runs as linear.
        if (MipFilter(token) == 0 && Filter(token) >= 2 && Filter(token) <= 5)
            token = (token & ~(uint64_t(15) << 60)) | uint64_t(1) << 60;
        t->m_firstSampler = -1;
    }
    for (int k = 0; k < kContext3DSamplers; ++k) {
        Context3DTextureBase* t = s.samplerTextures[k];
        if (!t) continue;
        if (t->m_firstSampler == -1) {
            t->m_firstSampler = k;
            continue;
        }
        const int m = t->m_firstSampler;
        if (RegisterType(s.samplerTokens[k]) != 0 && RegisterType(s.samplerTokens[m]) != 0 &&
            (s.samplerTokens[k] >> 24) != (s.samplerTokens[m] >> 24))
            return Fail(toplevel, 3695, {k, m});
    }
    for (int k = 0; k < kContext3DStreams; ++k) {
        const bool used = vertex.attributeMask[k] != 0;
        const Context3DVertexStream& stream = s.streams[k];
        const Context3DVertexBuffer* b = stream.buffer;
        if (b) {
            if (!used) return Fail(toplevel, 3607, {k});
            if (b->Owner() != this || !b->IsValid()) return Fail(toplevel, 3608, {k});
            if (indices->m_largestIndex >= b->m_numVertices) return Fail(toplevel, 3609, {k}, true);
            if (!b->m_pending.Empty()) return Fail(toplevel, 3608, {k});
            if (stream.offset < 0 ||
                int64_t(stream.offset) + ElementBytes(stream.format) > int64_t(b->m_data32PerVertex) * 4)
                return Fail(toplevel, 3610, {k}, true);
        } else if (used && !HasDefaultAttribute(k)) {
            return Fail(toplevel, 3611, {k});
        }
    }
    const Context3DTargetDescription& target = s.activeTarget;
    if (s.scissorWidth > 0 && s.scissorHeight > 0) {
        if (!(int64_t(s.scissorX) + s.scissorWidth > 0 && s.scissorX < target.width &&
              int64_t(s.scissorY) + s.scissorHeight > 0 && s.scissorY < target.height))
            return Fail(toplevel, 3706);
    }
    return true;
}

bool Context3D::ValidateReadback(Context3DToplevel* toplevel) {
    if (!m_recording) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    Flush();
    return ValidateRenderTargets(*m_recording, toplevel) && ValidateCleared(*m_recording, toplevel);
}

bool Context3D::IsNoOpCommand(const Context3DRenderState& s) {
    if (s.command == kCommandClear) return s.clearMask == 0;
    if (s.culling == kFaceFrontAndBack || s.numTriangles == 0) return true;
    if (s.writeMask != 0) return false;
    if (!TargetHasDepth(s)) return true;
    switch (GetStencilMode(s)) {
    case 0: return true;
    case 1: return StencilSetIsZero(s.stencilBack);
    case 2: return StencilSetIsZero(s.stencilFront);
    default: return StencilSetIsZero(s.stencilBack) && StencilSetIsZero(s.stencilFront);
    }
}

// Set A is the first face record (back and frontAndBack), set B the second.
int32_t Context3D::GetStencilMode(const Context3DRenderState& s) {
    if (!TargetHasDepth(s)) return 0;
    if (!SameStencilSet(s.stencilBack, s.stencilFront) && s.culling != kFaceFront) {
        if (s.culling == kFaceBack) return StencilSetIsZero(s.stencilFront) ? 0 : 2;
        return 3;
    }
    return StencilSetIsZero(s.stencilBack) ? 0 : 1;
}

bool Context3D::IsSingleLevelSampler(uint64_t token) {
    return MipFilter(token) == 0 && LodBias(token) == 0 && Dimension(token) != 1;
}
