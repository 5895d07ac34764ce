#pragma once
// MesaContext: a compatibility-profile OpenGL context on Mesa's software renderer (llvmpipe) over
// EGL without a display, current on the calling thread while it lives. Header-only: a test that
// uses it links OpenGL::OpenGL and OpenGL::EGL itself. BuildFragmentProgram compiles and links a
// fragment shader on it.
//
//   quenth::testpeers::MesaContext mesa;
//   ASSERT_TRUE(mesa.current());
//
// Under AddressSanitizer, MESA_KEEPS_ITS_OWN is defined: Mesa keeps blocks of its own for the life
// of the process, which a test takes out of leak reports with __lsan::ScopedDisabler.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MESA_KEEPS_ITS_OWN 1
#endif
#endif

namespace quenth::testpeers {

class MesaContext {
 public:
  MesaContext() {
    // Mesa's own renderer, whatever the machine's drivers.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return;
    display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor)) return;
    eglBindAPI(EGL_OPENGL_API);
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    current_ = context_ != EGL_NO_CONTEXT && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  }
  ~MesaContext() {
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
    if (display_ != EGL_NO_DISPLAY) eglTerminate(display_);
  }
  MesaContext(const MesaContext&) = delete;
  MesaContext& operator=(const MesaContext&) = delete;
  bool current() const { return current_; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool current_ = false;
};

// Compiles and links a program of one fragment shader on the current context: the program, or 0
// with the compiler's or the linker's log in *log.
inline GLuint BuildFragmentProgram(const std::string& glsl, std::string* log) {
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  const char* text = glsl.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  char buffer[4096] = {};
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
    *log = buffer;
    glDeleteShader(shader);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  glDeleteShader(shader);
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
    *log = buffer;
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

}  // namespace quenth::testpeers
