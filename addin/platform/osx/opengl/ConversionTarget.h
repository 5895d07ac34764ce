#pragma once

#include <cstdint>
#include <memory>

class GLShaderProgram;

// A picture converted once into an RGBA texture of its own (GL_TEXTURE_2D, with a framebuffer
// object on it), for users that sample the picture as one texture instead of drawing its planes
// as a video plane. The subclass binds and unbinds the source picture's planes. The caller holds
// the compositor's context current; the framebuffer, viewport and matrices it had are put back.
class ConversionTarget {
public:
    ConversionTarget();
    virtual ~ConversionTarget();
    ConversionTarget(const ConversionTarget&) = delete;
    ConversionTarget& operator=(const ConversionTarget&) = delete;

    // Binds the source planes on units 0.. for the program (its samplers set), or unbinds them.
    virtual void BindSource(GLShaderProgram* /*program*/) {}
    virtual void UnbindSource() {}
    // Size 0; the texture, framebuffer and program objects deleted (made again by the next
    // conversion).
    virtual void ReleaseGL();

    // The source (frameFormat's planes, width x height pixels, texture coordinates per pixel sx
    // and sy on sourceTarget) converted with the matrix (rows blue, green, red; each the Y, U and
    // V coefficients) and the luma offset in levels. True at once when nothing changed since the
    // last conversion; false for an empty size or when GL refuses a step.
    bool ConvertToTexture(const float matrix[9], int32_t width, int32_t height, int32_t frameFormat, float offset,
                          float sx, float sy, uint32_t sourceTarget);
    // A new picture: the next conversion draws again.
    void MarkDirty() { m_dirty = true; }
    bool IsDirty() const { return m_dirty; }
    uint32_t Texture() const { return m_texture; }
    uint32_t Framebuffer() const { return m_framebuffer; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::unique_ptr<GLShaderProgram> m_program;
    int32_t m_programFormat = 0;
    uint32_t m_programTarget = 0;
    uint32_t m_texture = 0;
    uint32_t m_framebuffer = 0;
    bool m_dirty = true;
};
