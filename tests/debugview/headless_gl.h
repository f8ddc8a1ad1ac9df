#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zelk::DebugView {

// An OpenGL context without any display, through Mesa's surfaceless EGL platform, made once for
// the test program and kept to its end: terminating EGL unloads Mesa's driver, whose remaining
// allocations would then show as leaks of an unknown module. Tests that need a context skip,
// saying why, when the machine cannot give one.
class HeadlessGl : public ::testing::Test {
 protected:
  void SetUp() override {
    const Context& context = Shared();
    if (!context.reason.empty()) GTEST_SKIP() << context.reason;
    ASSERT_EQ(eglMakeCurrent(context.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.context), EGL_TRUE);
  }

  // The level-0 pixels of a texture in the given format, rows tightly packed.
  static std::vector<unsigned char> ReadBack(unsigned int texture, GLenum format, int width, int height, int channels) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * channels);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  static GLint LevelParameter(unsigned int texture, GLenum name) {
    GLint value = -1;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    return value;
  }

 private:
  struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string reason;  // why there is none
  };

  static Context Make() {
    Context made;
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_display == nullptr) return {EGL_NO_DISPLAY, EGL_NO_CONTEXT, "EGL has no eglGetPlatformDisplayEXT"};
    made.display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (made.display == EGL_NO_DISPLAY || eglInitialize(made.display, nullptr, nullptr) != EGL_TRUE) {
      made.reason = "no surfaceless EGL display: Mesa's EGL (libegl-mesa0) and its software renderer are needed";
      return made;
    }
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    eglChooseConfig(made.display, attributes, &config, 1, &configs);
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
      made.reason = "EGL offers no desktop OpenGL";
      return made;
    }
    made.context = eglCreateContext(made.display, configs > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (made.context == EGL_NO_CONTEXT) {
      made.reason = "EGL could not create an OpenGL context";
    } else if (eglMakeCurrent(made.display, EGL_NO_SURFACE, EGL_NO_SURFACE, made.context) != EGL_TRUE) {
      made.reason = "the OpenGL context cannot be made current without a surface";
    }
    return made;
  }

  static const Context& Shared() {
    static const Context context = Make();
    return context;
  }
};

}  // namespace Zelk::DebugView
