#include "core/Bitmap3D/testing/RecordingContext3D.h"

#include <cstring>

namespace {

template <class Base>
class RecordingTextureOf : public Base {
public:
    explicit RecordingTextureOf(Context3D* owner) : Base(owner) { owner->RegisterResource(this); }
    bool Realize() override {
        if (!m_realized) {
            if (!this->CheckLimits()) return false;
            if constexpr (requires(Base & b) { b.InitMipLevels(); }) this->InitMipLevels();
            m_realized = true;
        }
        return true;
    }
    bool Upload(const uint8_t* pixels, int32_t, int32_t, int32_t, int32_t, uint32_t) override {
        if (!pixels || !Realize()) return false;
        if constexpr (requires(Base & b) { b.MarkLevelLoaded(); })
            this->MarkLevelLoaded();
        else
            this->MarkAllLevelsLoaded(0);
        return true;
    }

private:
    bool m_realized = false;
};

class RecordingVideoTexture : public Context3DVideoTexture {
public:
    explicit RecordingVideoTexture(Context3D* owner) : Context3DVideoTexture(owner) { owner->RegisterResource(this); }
    bool Realize() override { return true; }
};

class RecordingProgram : public Context3DProgram {
public:
    explicit RecordingProgram(Context3D* owner) : Context3DProgram(owner) { owner->RegisterResource(this); }
    ~RecordingProgram() override { ReleaseAccounting(); }
    void DetachFromContext() override {
        ReleaseAccounting();
        Context3DProgram::DetachFromContext();
    }
    bool IsValid() const override { return m_uploaded; }
    bool Upload(const uint8_t* vertexCode, size_t vertexLength, const uint8_t* fragmentCode, size_t fragmentLength,
                Context3DToplevel*, ShaderErrorContext& errors) override {
        m_uploaded = ValidateAndSummarize(fragmentCode, fragmentLength, vertexCode, vertexLength,
                                          m_owner->GetProgramLimitsIndex(), errors);
        return m_uploaded;
    }

private:
    bool m_uploaded = false;
};

class RecordingIndexBuffer : public Context3DIndexBuffer {
public:
    RecordingIndexBuffer(Context3D* owner, int32_t n, int32_t usage) : Context3DIndexBuffer(owner) {
        m_usage = usage;
        owner->RegisterResource(this);
        Allocate(n);
    }
    bool Allocate(int32_t n) override {
        if (n <= 0) return false;
        m_numIndices = n;
        m_indices.assign(size_t(n), 0);
        m_smallestIndex = m_largestIndex = 0;
        return true;
    }
    bool Upload(const uint16_t* indices, int32_t start, int32_t count) override {
        return RecordIndices(indices, start, count, m_indices.data());
    }
    bool UploadFromWords(const uint32_t* values, int32_t start, int32_t count) override {
        return RecordIndices(values, start, count, m_indices.data());
    }

private:
    std::vector<uint16_t> m_indices;
};

class RecordingVertexBuffer : public Context3DVertexBuffer {
public:
    RecordingVertexBuffer(Context3D* owner, int32_t n, int32_t data32, int32_t usage) : Context3DVertexBuffer(owner) {
        m_usage = usage;
        owner->RegisterResource(this);
        Allocate(n, data32);
    }
    bool Allocate(int32_t n, int32_t data32) override {
        if (n <= 0 || data32 <= 0) return false;
        m_numVertices = n;
        m_data32PerVertex = data32;
        m_words.assign(size_t(n) * size_t(data32), 0);
        return true;
    }
    bool UploadBytes(const uint8_t* bytes, int32_t rowBytes, int32_t start, int32_t count) override {
        if (!bytes || start < 0 || count <= 0 || int64_t(start) + count > m_numVertices ||
            rowBytes / 4 < m_data32PerVertex)
            return false;
        for (int32_t v = 0; v < count; ++v)
            std::memcpy(&m_words[size_t(start + v) * size_t(m_data32PerVertex)], bytes + int64_t(v) * rowBytes,
                        size_t(m_data32PerVertex) * 4);
        return true;
    }
    bool UploadNumbers(const double* numbers, int32_t start, int32_t count) override {
        if (!numbers || start < 0 || count <= 0 || int64_t(start) + count > m_numVertices) return false;
        for (size_t i = 0; i < size_t(count) * size_t(m_data32PerVertex); ++i) {
            const float f = float(numbers[i]);
            std::memcpy(&m_words[size_t(start) * size_t(m_data32PerVertex) + i], &f, 4);
        }
        return true;
    }

private:
    std::vector<uint32_t> m_words;
};

}  // namespace

bool RecordingContext3D::ExecuteState() {
    Context3DRenderState* state = ExecutingStateForValidation();
    if (validate && !ValidateDraw(*state, nullptr)) return false;
    executed.push_back(*state);
    if (state->command == kCommandClear) AccumulateClearMask(*state);
    return true;
}

Context3DTexture* RecordingContext3D::CreateTexture(int32_t width, int32_t height, int32_t format,
                                                    bool optimizeForRenderToTexture, int32_t streamingLevels) {
    auto* t = new RecordingTextureOf<Context3DTexture>(this);
    t->m_width = width;
    t->m_height = height;
    t->m_format = t->m_requestedFormat = format;
    t->m_optimizeForRenderToTexture = optimizeForRenderToTexture;
    t->m_streamingLevels = streamingLevels;
    return t;
}

Context3DCubeTexture* RecordingContext3D::CreateCubeTexture(int32_t edge, int32_t format,
                                                            bool optimizeForRenderToTexture, int32_t streamingLevels) {
    auto* t = new RecordingTextureOf<Context3DCubeTexture>(this);
    t->m_width = t->m_height = edge;
    t->m_format = t->m_requestedFormat = format;
    t->m_optimizeForRenderToTexture = optimizeForRenderToTexture;
    t->m_streamingLevels = streamingLevels;
    return t;
}

Context3DRectangleTexture* RecordingContext3D::CreateRectangleTexture(int32_t width, int32_t height, int32_t format,
                                                                      bool optimizeForRenderToTexture) {
    auto* t = new RecordingTextureOf<Context3DRectangleTexture>(this);
    t->m_width = width;
    t->m_height = height;
    t->m_format = t->m_requestedFormat = format;
    t->m_optimizeForRenderToTexture = optimizeForRenderToTexture;
    return t;
}

Context3DVideoTexture* RecordingContext3D::CreateVideoTexture() {
    auto* t = new RecordingVideoTexture(this);
    t->m_requestedFormat = kFormatBgra;
    return t;
}

Context3DProgram* RecordingContext3D::CreateProgram() { return new RecordingProgram(this); }

Context3DIndexBuffer* RecordingContext3D::CreateIndexBuffer(int32_t numIndices, int32_t usage) {
    return new RecordingIndexBuffer(this, numIndices, usage);
}

Context3DVertexBuffer* RecordingContext3D::CreateVertexBuffer(int32_t numVertices, int32_t data32PerVertex,
                                                              int32_t usage) {
    return new RecordingVertexBuffer(this, numVertices, data32PerVertex, usage);
}
