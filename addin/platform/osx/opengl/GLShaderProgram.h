#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/SRECT.h"

class OpenGLVideoFrame;
class ShaderCode;

// One fragment program built from a shader token stream: the GLSL written from it for the
// texture target, the ARB shader and program objects, and the locations of its samplers s0-s7
// and constants c0-c15 (-1 where the program has none). The GL objects go with ReleaseGL and are
// made again by the next Build; the source stays.
class GLShaderProgram {
public:
    static constexpr int32_t kSamplers = 8;
    static constexpr int32_t kConstants = 16;

    GLShaderProgram(std::unique_ptr<ShaderCode> code, uint32_t target);
    ~GLShaderProgram();
    GLShaderProgram(const GLShaderProgram&) = delete;
    GLShaderProgram& operator=(const GLShaderProgram&) = delete;

    // Current context: false when the compile or the link fails or a GL error is pending.
    bool Build();
    void ReleaseGL();
    uint32_t Program() const { return m_program; }
    int32_t SamplerLocation(int32_t n) const { return m_uniforms[n]; }
    int32_t ConstantLocation(int32_t n) const { return m_uniforms[kSamplers + n]; }
    const std::string& Source() const { return m_source; }

private:
    std::unique_ptr<ShaderCode> m_code;
    uint32_t m_target;
    std::string m_source;
    bool m_generated = false;
    uint32_t m_program = 0;
    uint32_t m_shader = 0;
    int32_t m_uniforms[kSamplers + kConstants];
};

// The conversion program of a frame's planes for the texture target (the video frame format's
// shader format: 3 BGRA, 9 luma with interleaved chroma, 8 three planes).
std::unique_ptr<GLShaderProgram> MakeConversionProgram(int32_t frameFormat, uint32_t target);

// Draws the frame's source rectangle into the destination rectangle of the current framebuffer
// (the caller's projection) with the program: matrix row by row for blue, green and red (each
// row the Y, U and V coefficients), offset the luma offset in levels. False when the program
// cannot be built.
bool DrawVideoFrame(GLShaderProgram* program, OpenGLVideoFrame* frame, const float matrix[9], float offset,
                    const SRECT& source, const SRECT& destination);

// One GL_QUADS quad over dst, corners (xmin, ymin), (xmax, ymin), (xmax, ymax), (xmin, ymax), with
// the same corners of src times (sx, sy) as texture coordinates.
void DrawTexturedQuad(const SRECT& src, const SRECT& dst, float sx, float sy);
