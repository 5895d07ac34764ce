#include "core/Bitmap3D/RenderStage.h"

#include "core/Bitmap3D/Context3D.h"
#include "core/Bitmap3D/Context3DResource.h"
#include "platform/PlayerTrace.h"

RenderStage::~RenderStage() { ClearCache(); }

void RenderStage::ReleaseTargets() {
    for (Context3DColorOutput& previous : m_previous)
        if (previous.texture) {
            if (previous.texture->Owner()) previous.texture->ReleaseStageHold();
            previous = {};
        }
}

void RenderStage::ClearCache() {
    ReleaseTargets();
    for (int i = 0; i < m_count; ++i) delete m_cache[i].surface;
    for (Entry& e : m_cache) e = {};
    m_count = 0;
    m_current = -1;
    m_sweep = false;
}

void RenderStage::FlushTargets(int outputs) {
    Context3DRenderSurface* surface = m_current >= 0 ? m_cache[m_current].surface : nullptr;
    for (int i = 0; i < outputs; ++i) {
        Context3DColorOutput& previous = m_previous[i];
        Context3DTextureBase* t = previous.texture;
        if (!t) continue;
        switch (t->GetType()) {
        case kResourceTexture: t->m_mipmapsPending = 1; break;
        case kResourceCubeTexture:
            if (previous.surfaceSelector >= 0 && previous.surfaceSelector < 32)
                t->m_mipmapsPending |= 1u << previous.surfaceSelector;
            break;
        case kResourceRectangleTexture: break;
        default: ZORVEL_ASSERT_FAILED(); break;
        }
        if (surface) {
            if (i > 0)
                surface->DetachColor(t, previous.surfaceSelector, i);
            else
                surface->Resolve(t, previous.surfaceSelector);
        }
        t->ReleaseStageHold();
        previous = {};
    }
    m_current = -1;
}

void RenderStage::Sweep() {
    if (!m_sweep) return;
    for (int i = m_count - 1; i >= 0; --i) {
        if (m_cache[i].used) {
            m_cache[i].used = false;
            continue;
        }
        delete m_cache[i].surface;
        m_cache[i] = m_cache[m_count - 1];
        m_cache[m_count - 1] = {};
        if (m_current == m_count - 1) m_current = i;
        --m_count;
    }
    m_sweep = false;
}

Context3DRenderSurface* RenderStage::SetUp(const Context3DRenderState& s, int outputs) {
    for (int i = 0; i < outputs; ++i) {
        const Context3DColorOutput& out = s.colorOutputs[i];
        Context3DTextureBase* t = out.texture;
        if (!t) continue;
        t->AddStageHold();
        m_previous[i] = out;
        if (i > 0) {
            if (m_current >= 0) m_cache[m_current].surface->AttachColor(t, out.surfaceSelector, i);
            continue;
        }
        const Context3DTargetDescription& d = out.target;
        int found = -1;
        for (int e = 0; e < m_count && found < 0; ++e)
            if (m_cache[e].surface->Matches(d.width, d.height, d.antiAlias, d.depthAndStencil != 0, t->m_format,
                                            t->m_optimizeForRenderToTexture, nullptr, nullptr))
                found = e;
        if (found < 0) {
            if (m_count == kCacheSize) {
                found = kCacheSize - 1;
                PlayerTrace("PERFORMANCE WARNING: RenderStage swap buffer cache overflow.\n");
            } else {
                Context3DRenderSurface* surface = m_context.CreateRenderSurface(0);
                if (!surface) return nullptr;
                m_cache[m_count] = {surface, false};
                found = m_count++;
            }
            m_current = found;
            if (!m_cache[found].surface->Configure(d.width, d.height, d.antiAlias, d.depthAndStencil != 0, t->m_format,
                                                   t->m_optimizeForRenderToTexture, false))
                return nullptr;
        }
        m_current = found;
        m_cache[found].used = true;
        m_cache[found].surface->BindTarget(t, out.surfaceSelector);
    }
    return m_current >= 0 ? m_cache[m_current].surface : nullptr;
}

Context3DRenderSurface* RenderStage::SelectSurface(bool& changed) {
    changed = true;
    Context3DRenderState* s = m_context.ExecutingStateForValidation();
    if (!s) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    const int outputs = m_context.Profile() >= 3 ? kContext3DColorOutputs : 1;
    if (outputs == kContext3DColorOutputs && s->colorOutputs[0].texture &&
        (s->colorOutputs[1].texture || s->colorOutputs[2].texture || s->colorOutputs[3].texture))
        for (Context3DColorOutput& out : s->colorOutputs)
            if (out.texture) out.target.antiAlias = 0;

    bool anyPrevious = false;
    for (int i = 0; i < outputs; ++i) anyPrevious |= m_previous[i].texture != nullptr;

    if (s->colorOutputs[0].texture) {
        bool differs = false;
        for (int i = 0; i < outputs; ++i) {
            const Context3DColorOutput& p = m_previous[i];
            const Context3DColorOutput& o = s->colorOutputs[i];
            if (!p.texture) {
                differs |= o.texture != nullptr;
                continue;
            }
            if (!o.texture || o.texture->UID() != p.texture->UID() ||
                o.target.depthAndStencil != p.target.depthAndStencil || o.target.antiAlias != p.target.antiAlias ||
                o.surfaceSelector != p.surfaceSelector)
                differs = true;
        }
        if (anyPrevious && !differs) {
            if (m_current < 0 || !m_cache[m_current].used) ZORVEL_ASSERT_FAILED();
            Sweep();
            // The surface in use counts for this frame too, or the next sweep would delete it while bound.
            if (m_current >= 0) m_cache[m_current].used = true;
            changed = false;
            m_lastWasBackBuffer = false;
            return m_current >= 0 ? m_cache[m_current].surface : nullptr;
        }
        if (anyPrevious) FlushTargets(outputs);
        Sweep();
        m_lastWasBackBuffer = false;
        return SetUp(*s, outputs);
    }

    if (anyPrevious) FlushTargets(outputs);
    Sweep();
    if (!m_backBuffer) return nullptr;
    const Context3DTargetDescription& b = s->backBuffer;
    if (m_backBuffer->Matches(b.width, b.height, b.antiAlias, b.depthAndStencil != 0, kFormatBgra, 0, nullptr,
                              nullptr)) {
        if (!anyPrevious && m_lastWasBackBuffer) changed = false;
    } else {
        if (!m_backBuffer->Configure(b.width, b.height, b.antiAlias, b.depthAndStencil != 0, kFormatBgra, 0, true))
            return nullptr;
        m_backBuffer->MarkInitialClearDone();
    }
    m_lastWasBackBuffer = true;
    return m_backBuffer;
}
