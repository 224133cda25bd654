#include "platform/sdl/gl_device.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_x11.h"

namespace plat {
namespace {

// The two passes and the eight state sets in one program: the state sets stand in for the texture-stage
// arithmetic, the passes for the effect. White and black (Multiply's and Screen's second stage) are constants.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aUv;
uniform vec2 uSize;
out vec4 vColour;
out vec2 vUv;
void main() {
  // Row 0 of every target is the top row of the picture, so read-back needs no flip.
  gl_Position = vec4(aPos.x / uSize.x * 2.0 - 1.0, aPos.y / uSize.y * 2.0 - 1.0, 0.0, 1.0);
  vColour = aColour;
  vUv = aUv;
}
)";

constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform int uSet;
uniform int uPass;
uniform vec4 uFactor;
uniform float uAlphaVal;
uniform float uFadeVal;
uniform float uRamp[256];
in vec4 vColour;
in vec2 vUv;
out vec4 oColour;
void main() {
  vec4 t = texture(uTex0, vUv);
  vec4 d = vColour;
  if (uPass == 0) {
    vec4 m = mix(t, texture(uTex1, vUv), uFadeVal);
    oColour = vec4(m.rgb, m.a * uAlphaVal);
    return;
  }
  if (uPass == 1) {
    int i = int(texture(uTex1, vUv).b * 255.0 + 0.5);
    float w = uRamp[clamp(i, 0, 255)];
    oColour = vec4(t.rgb, w <= 1.0 ? 0.0 : t.a * w / 256.0);
    return;
  }
  vec4 c = t * d;
  if (uSet == 0) {
    oColour = vec4(t.rgb, t.a * uFactor.a);
  } else if (uSet == 1) {
    oColour = vec4(t.rgb, t.a * d.a);
  } else if (uSet == 3) {
    oColour = vec4(c.rgb * c.a + vec3(1.0) * (1.0 - c.a), c.a);
  } else if (uSet == 4) {
    oColour = vec4(c.rgb * c.a, c.a);
  } else if (uSet == 6) {
    oColour = vec4(c.rgb * c.a + uFactor.rgb * (1.0 - c.a), c.a);
  } else {
    oColour = c;
  }
}
)";

// Flat drawing through the three transforms. The matrices come in the row-vector convention of a D3D-style device
// (a point times world, view, projection) and are handed to GL unchanged and untransposed: GL reads them column by
// column, so each GL matrix is the transpose and M^T * p equals the row product p * M. The clip-space result is
// then moved into GL's: D3D's depth runs 0..w (GL's -w..w, hence 2z - w), D3D's y points up the picture while row 0
// of our targets is the top (hence -y), and D3D puts pixel centres on whole coordinates, half a pixel left and up
// of GL's (hence + w / size: half a pixel in normalised units). A shape so lands on the pixels a D3D device
// would cover.
constexpr const char* kFlatVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uWorld;
uniform mat4 uView;
uniform mat4 uProj;
uniform vec2 uSize;
void main() {
  vec4 c = uProj * (uView * (uWorld * vec4(aPos, 1.0)));
  gl_Position = vec4(c.x + c.w / uSize.x, -c.y + c.w / uSize.y, 2.0 * c.z - c.w, c.w);
}
)";

constexpr const char* kFlatFragmentShader = R"(#version 330 core
uniform vec4 uColour;
out vec4 oColour;
void main() { oColour = uColour; }
)";

struct GlTexture final : GpuTexture {
  GLuint tex = 0;
  GLuint fbo = 0;
};

class GlDevice : public GpuDevice {
 public:
  ~GlDevice() override = default;

 protected:
  virtual bool MakeContext() = 0;
  virtual bool IsCurrent() = 0;
  virtual bool MakeCurrent() = 0;
  virtual void ReleaseCurrent() = 0;
  virtual void DestroyContext() = 0;

  // Frees every GL object and then the context; derived destructors call it.
  void Destroy() {
    if (Current()) {
      for (GlTexture* t : mTextures) FreeGl(t);
      FreeGl(&mBack);
      if (mProgram) glDeleteProgram(mProgram);
      if (mVbo) glDeleteBuffers(1, &mVbo);
      if (mVao) glDeleteVertexArrays(1, &mVao);
      if (mSamplers[0]) glDeleteSamplers(2, mSamplers);
      if (mFlatProgram) glDeleteProgram(mFlatProgram);
      if (mFlatVbo) glDeleteBuffers(1, &mFlatVbo);
      if (mFlatVao) glDeleteVertexArrays(1, &mFlatVao);
      LetGo();
    }
    for (GlTexture* t : mTextures) delete t;
    mTextures.clear();
    DestroyContext();
  }

  int DoMake(int32_t width, int32_t height) override {
    if (!MakeContext()) return -1;
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) return -1;
    mBack.width = width;
    mBack.height = height;
    if (!MakeTarget(&mBack)) return -1;
    glGenSamplers(2, mSamplers);
    for (int i = 0; i < 2; ++i) {
      const GLint f = i == 0 ? GL_NEAREST : GL_LINEAR;
      glSamplerParameteri(mSamplers[i], GL_TEXTURE_MIN_FILTER, f);
      glSamplerParameteri(mSamplers[i], GL_TEXTURE_MAG_FILTER, f);
      glSamplerParameteri(mSamplers[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glSamplerParameteri(mSamplers[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glEnable(GL_BLEND);
    ApplyBlend(GpuStateSet::kNormal);
    mTarget = &mBack;
    return glGetError() == GL_NO_ERROR ? 0 : -1;
  }

  GpuCaps DoCaps() override {
    GpuCaps caps;
    if (!Current()) return caps;
    GLint n = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &n);
    caps.maxTextureWidth = caps.maxTextureHeight = n;
    caps.shaderLevel = 30;
    return caps;
  }

  GpuStatus DoStatus() override {
    if (!Current()) return GpuStatus::kLost;
    if (epoxy_has_gl_extension("GL_ARB_robustness") && glGetGraphicsResetStatusARB() != GL_NO_ERROR)
      return GpuStatus::kNeedsReset;
    return GpuStatus::kReady;
  }

  GpuTexture* DoCreateTexture(int32_t width, int32_t height, int32_t, bool) override {
    if (!Current()) return nullptr;
    auto* t = new GlTexture;
    t->width = width;
    t->height = height;
    glGenTextures(1, &t->tex);
    glBindTexture(GL_TEXTURE_2D, t->tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Zero-filled: the padding of a tile and a fresh target are transparent black.
    std::vector<uint8_t> zero(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, zero.data());
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &t->tex);
      delete t;
      return nullptr;
    }
    mTextures.insert(t);
    return t;
  }

  int DoUpload(GpuTexture* texture, const uint8_t* bgra, int32_t pitch, bool) override {
    if (!Current()) return -1;
    auto* t = static_cast<GlTexture*>(texture);
    glBindTexture(GL_TEXTURE_2D, t->tex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->width, t->height, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR ? 0 : -1;
  }

  int DoMakeVertexLayout() override {
    if (!Current()) return -1;
    glGenVertexArrays(1, &mVao);
    glGenBuffers(1, &mVbo);
    glBindVertexArray(mVao);
    glBindBuffer(GL_ARRAY_BUFFER, mVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(QuadVertex) * 4, nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(0));
    // The colour dword is A, R, G, B from the top byte: B, G, R, A in memory.
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(QuadVertex), reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(20));
    return glGetError() == GL_NO_ERROR ? 0 : -1;
  }

  int DoMakeEffect() override {
    if (!Current()) return -1;
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader), fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) {
      if (vs) glDeleteShader(vs);
      if (fs) glDeleteShader(fs);
      return -1;
    }
    mProgram = glCreateProgram();
    glAttachShader(mProgram, vs);
    glAttachShader(mProgram, fs);
    glLinkProgram(mProgram);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(mProgram, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(mProgram);
      mProgram = 0;
      return -1;
    }
    glUseProgram(mProgram);
    glUniform1i(glGetUniformLocation(mProgram, "uTex0"), 0);
    glUniform1i(glGetUniformLocation(mProgram, "uTex1"), 1);
    mSize = glGetUniformLocation(mProgram, "uSize");
    mSet = glGetUniformLocation(mProgram, "uSet");
    mPass = glGetUniformLocation(mProgram, "uPass");
    mFactor = glGetUniformLocation(mProgram, "uFactor");
    mAlphaVal = glGetUniformLocation(mProgram, "uAlphaVal");
    mFadeVal = glGetUniformLocation(mProgram, "uFadeVal");
    mRamp = glGetUniformLocation(mProgram, "uRamp");
    return 0;
  }

  int DoSetRenderTarget(GpuTexture* target) override {
    if (!Current()) return -1;
    GlTexture* t = target ? static_cast<GlTexture*>(target) : &mBack;
    if (!t->fbo && !MakeTarget(t)) return -1;
    mTarget = t;
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glViewport(0, 0, t->width, t->height);
    return 0;
  }

  int DoClear(uint32_t colour) override {
    if (!Current()) return -1;
    glBindFramebuffer(GL_FRAMEBUFFER, mTarget->fbo);
    glClearColor(((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f,
                 (colour >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return 0;
  }

  int DoSetLinearFilter(bool linear) override {
    mLinear = linear;
    return 0;
  }

  int DoSetStateSet(GpuStateSet set, uint32_t textureFactor) override {
    if (!Current()) return -1;
    mStateSet = set;
    mFactorValue = textureFactor;
    ApplyBlend(set);
    return 0;
  }

  int DoDrawQuad(const GpuQuad& quad) override {
    if (!Current() || !mProgram || !mVao) return -1;
    glBindFramebuffer(GL_FRAMEBUFFER, mTarget->fbo);
    glViewport(0, 0, mTarget->width, mTarget->height);
    glUseProgram(mProgram);
    glUniform2f(mSize, static_cast<float>(mTarget->width), static_cast<float>(mTarget->height));
    glUniform1i(mSet, static_cast<int>(mStateSet));
    glUniform1i(mPass, static_cast<int>(quad.pass));
    const uint32_t f = mFactorValue;
    glUniform4f(mFactor, ((f >> 16) & 255) / 255.0f, ((f >> 8) & 255) / 255.0f, (f & 255) / 255.0f, (f >> 24) / 255.0f);
    glUniform1f(mAlphaVal, quad.alphaVal);
    glUniform1f(mFadeVal, quad.fadeVal);
    if (quad.pass == GpuPass::kMask && quad.ramp) {
      float ramp[256];
      for (int i = 0; i < 256; ++i) ramp[i] = static_cast<float>(quad.ramp[i]);
      glUniform1fv(mRamp, 256, ramp);
    }
    const GLuint sampler = mSamplers[mLinear ? 1 : 0];
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GlTexture*>(quad.tex0)->tex);
    glBindSampler(0, sampler);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, quad.tex1 ? static_cast<GlTexture*>(quad.tex1)->tex : 0);
    glBindSampler(1, sampler);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(mVao);
    glBindBuffer(GL_ARRAY_BUFFER, mVbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(QuadVertex) * 4, quad.v);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return glGetError() == GL_NO_ERROR ? 0 : -1;
  }

  int DoDrawFlat(const float* xyz, int32_t count, uint32_t colour) override {
    if (!Current() || !MakeFlatProgram()) return -1;
    glBindFramebuffer(GL_FRAMEBUFFER, mTarget->fbo);
    glViewport(0, 0, mTarget->width, mTarget->height);
    glUseProgram(mFlatProgram);
    glUniformMatrix4fv(mFlatWorld, 1, GL_FALSE, &mTransforms[0].m[0][0]);
    glUniformMatrix4fv(mFlatView, 1, GL_FALSE, &mTransforms[1].m[0][0]);
    glUniformMatrix4fv(mFlatProj, 1, GL_FALSE, &mTransforms[2].m[0][0]);
    glUniform2f(mFlatSize, static_cast<float>(mTarget->width), static_cast<float>(mTarget->height));
    glUniform4f(mFlatColour, ((colour >> 16) & 255) / 255.0f, ((colour >> 8) & 255) / 255.0f, (colour & 255) / 255.0f,
                (colour >> 24) / 255.0f);
    glBindVertexArray(mFlatVao);
    glBindBuffer(GL_ARRAY_BUFFER, mFlatVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(float)) * 3 * count, xyz, GL_STREAM_DRAW);
    // Plain alpha blending for the shape; the layers' state set comes back afterwards.
    ApplyBlend(GpuStateSet::kNormal);
    glDrawArrays(GL_TRIANGLES, 0, count);
    ApplyBlend(mStateSet);
    return glGetError() == GL_NO_ERROR ? 0 : -1;
  }

  int DoReadBack(GpuTexture* source, uint8_t* dst, int32_t width, int32_t height) override {
    if (!Current()) return -1;
    GlTexture* t = source ? static_cast<GlTexture*>(source) : &mBack;
    if (!t->fbo && !MakeTarget(t)) return -1;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t->fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR ? 0 : -1;
  }

  void DoReleaseTexture(GpuTexture* texture) override {
    auto* t = static_cast<GlTexture*>(texture);
    if (mTarget == t) mTarget = &mBack;
    if (Current()) FreeGl(t);
    mTextures.erase(t);
    delete t;
  }

  void DoDetach() override {
    if (IsCurrent()) LetGo();
  }

 protected:
  // The context is taken only when no other thread holds it: a thread that never let go of it (the frame thread
  // after it ended) keeps it, and asking for it then would be an X protocol error on GLX.
  bool Current() {
    if (IsCurrent()) return true;
    const std::thread::id none, me = std::this_thread::get_id(), owner = mOwner.load();
    if (owner != none && owner != me) return false;
    if (!MakeCurrent()) return false;
    mOwner = me;
    return true;
  }

  // Whether another thread holds the context (it is then neither used nor deleted here).
  bool HeldElsewhere() const {
    const std::thread::id owner = mOwner.load();
    return owner != std::thread::id() && owner != std::this_thread::get_id();
  }
  void LetGo() {
    ReleaseCurrent();
    mOwner = std::thread::id();
  }

 private:
  static GLuint Compile(GLenum kind, const char* text) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      glDeleteShader(s);
      return 0;
    }
    return s;
  }

  // The flat drawing's program and vertex store, made at the first use.
  bool MakeFlatProgram() {
    if (mFlatProgram) return true;
    const GLuint vs = Compile(GL_VERTEX_SHADER, kFlatVertexShader);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFlatFragmentShader);
    if (!vs || !fs) {
      if (vs) glDeleteShader(vs);
      if (fs) glDeleteShader(fs);
      return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(program);
      return false;
    }
    mFlatProgram = program;
    mFlatWorld = glGetUniformLocation(program, "uWorld");
    mFlatView = glGetUniformLocation(program, "uView");
    mFlatProj = glGetUniformLocation(program, "uProj");
    mFlatSize = glGetUniformLocation(program, "uSize");
    mFlatColour = glGetUniformLocation(program, "uColour");
    glGenVertexArrays(1, &mFlatVao);
    glGenBuffers(1, &mFlatVbo);
    glBindVertexArray(mFlatVao);
    glBindBuffer(GL_ARRAY_BUFFER, mFlatVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(float) * 3, reinterpret_cast<void*>(0));
    return glGetError() == GL_NO_ERROR;
  }

  bool MakeTarget(GlTexture* t) {
    if (!t->tex) {
      glGenTextures(1, &t->tex);
      glBindTexture(GL_TEXTURE_2D, t->tex);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    glGenFramebuffers(1, &t->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->tex, 0);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, mTarget ? mTarget->fbo : 0);
    return ok;
  }

  static void FreeGl(GlTexture* t) {
    if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
    if (t->tex) glDeleteTextures(1, &t->tex);
    t->fbo = t->tex = 0;
  }

  static void ApplyBlend(GpuStateSet set) {
    switch (set) {
      case GpuStateSet::kNormal:
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case GpuStateSet::kAdd:
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
      case GpuStateSet::kSubtract:
        glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
      case GpuStateSet::kMultiply:
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
      case GpuStateSet::kScreen:
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE);
        break;
      case GpuStateSet::kLighten:
        glBlendEquation(GL_MAX);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
      case GpuStateSet::kDarken:
        glBlendEquation(GL_MIN);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
      case GpuStateSet::kExclusion:
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR);
        break;
    }
  }

  GlTexture mBack;
  GlTexture* mTarget = nullptr;
  std::set<GlTexture*> mTextures;
  GLuint mProgram = 0, mVao = 0, mVbo = 0;
  GLuint mSamplers[2] = {};
  GLint mSize = -1, mSet = -1, mPass = -1, mFactor = -1, mAlphaVal = -1, mFadeVal = -1, mRamp = -1;
  GLuint mFlatProgram = 0, mFlatVao = 0, mFlatVbo = 0;
  GLint mFlatWorld = -1, mFlatView = -1, mFlatProj = -1, mFlatSize = -1, mFlatColour = -1;
  bool mLinear = false;  // nearest after a start
  GpuStateSet mStateSet = GpuStateSet::kNormal;
  uint32_t mFactorValue = 0;
  std::atomic<std::thread::id> mOwner{};
};

class EglDevice final : public GlDevice {
 public:
  ~EglDevice() override { Destroy(); }
  const char* Name() const override { return "opengl-egl"; }

 protected:
  bool MakeContext() override {
    mDisplay = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (mDisplay == EGL_NO_DISPLAY || !eglInitialize(mDisplay, nullptr, nullptr)) return false;
    mInitialized = true;
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(mDisplay, configAttribs, &config, 1, &count) || count < 1) return false;
    const EGLint contextAttribs[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    mContext = eglCreateContext(mDisplay, config, EGL_NO_CONTEXT, contextAttribs);
    return mContext != EGL_NO_CONTEXT && MakeCurrent();
  }
  bool IsCurrent() override { return mContext != EGL_NO_CONTEXT && eglGetCurrentContext() == mContext; }
  bool MakeCurrent() override {
    return mContext != EGL_NO_CONTEXT && eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext);
  }
  void ReleaseCurrent() override { eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
  void DestroyContext() override {
    if (mContext != EGL_NO_CONTEXT) {
      if (IsCurrent()) ReleaseCurrent();
      eglDestroyContext(mDisplay, mContext);
    }
    mContext = EGL_NO_CONTEXT;
    // The display is shared by every device of the process; it stays initialised.
  }

 private:
  EGLDisplay mDisplay = EGL_NO_DISPLAY;
  EGLContext mContext = EGL_NO_CONTEXT;
  bool mInitialized = false;
};

SDL_Window* g_contextWindow = nullptr;  // the SDL devices' hidden window

// A test that takes the game's window away while OpenGL starts has the game stop itself here
// (QVRUN_TEST_STOP_AT_GL_START), and lets it go on once the window is gone.
void StopHereForTests() {
  static const bool wanted = std::getenv("QVRUN_TEST_STOP_AT_GL_START") != nullptr;
  if (wanted) raise(SIGSTOP);
}

// SDL keeps the current context of a thread in storage of that thread, which it frees only for threads it started
// itself: a thread of ours that took a context gives it back when it ends.
struct SdlThreadStorage {
  ~SdlThreadStorage() { SDL_TLSCleanup(); }
};
thread_local SdlThreadStorage t_sdlStorage;

class SdlGlDevice final : public GlDevice {
 public:
  explicit SdlGlDevice(SdlVideoRunner onVideoThread) : mOnVideoThread(std::move(onVideoThread)) {}
  ~SdlGlDevice() override { Destroy(); }
  const char* Name() const override { return "opengl-sdl"; }

 protected:
  // GLX requests go out on the display connection of SDL's windows, which only SDL's video thread uses: the device
  // is made there, where an X error of the attempt (a driver that cannot be loaded, a server that gives only
  // indirect contexts) is known to be the attempt's and makes it fail instead of ending the program. A device that
  // does not start is taken apart there too, before the trap ends.
  int DoMake(int32_t width, int32_t height) override {
    const std::thread::id caller = std::this_thread::get_id();
    int result = -1;
    std::string xError;  // the X error that made the attempt fail
    const auto attempt = [&](void* display) {
      const bool hadWindow = g_contextWindow != nullptr;
      if (!display) display = hadWindow ? X11DisplayOf(g_contextWindow) : X11VideoDisplay();
      X11ErrorTrap trap(display);
      StopHereForTests();
      result = GlDevice::DoMake(width, height);
      if (trap.End() != 0) {
        xError = trap.FirstError();
        result = -1;
      }
      if (result != 0) {
        X11ErrorTrap teardown(display);
        Destroy();
        if (!hadWindow) ReleaseSdlGlWindow();
        teardown.End();
      } else if (std::this_thread::get_id() != caller) {
        LetGo();  // the caller takes the context
      }
    };
    if (mOnVideoThread)
      mOnVideoThread(attempt);
    else
      attempt(nullptr);
    // Told once the runner is back: an error that was about a window of the game's ends the game there instead.
    if (!xError.empty()) std::fprintf(stderr, "qvrun: OpenGL could not start: X error %s\n", xError.c_str());
    if (result == 0 && !Current()) result = -1;
    return result;
  }

  bool MakeContext() override {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // The device draws into its own targets only: the hidden window just carries the context. It is made once,
    // by the first device that starts, and kept until SDL's video ends.
    if (!g_contextWindow) g_contextWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    mWindow = g_contextWindow;
    if (!mWindow) return false;
    mContext = SDL_GL_CreateContext(mWindow);
    return mContext && MakeCurrent();
  }
  bool IsCurrent() override { return mContext && SDL_GL_GetCurrentContext() == mContext; }
  bool MakeCurrent() override {
    [[maybe_unused]] SdlThreadStorage& storage = t_sdlStorage;  // made for this thread, so freed at its end
    return mContext && SDL_GL_MakeCurrent(mWindow, mContext) == 0;
  }
  void ReleaseCurrent() override { SDL_GL_MakeCurrent(mWindow, nullptr); }
  void DestroyContext() override {
    // A context another thread still holds is left to the process's end.
    if (mContext && !HeldElsewhere()) {
      if (IsCurrent()) ReleaseCurrent();
      SDL_GL_DeleteContext(mContext);
    }
    mContext = nullptr;
    mWindow = nullptr;
  }

 private:
  SdlVideoRunner mOnVideoThread;
  SDL_Window* mWindow = nullptr;
  SDL_GLContext mContext = nullptr;
};

}  // namespace

std::unique_ptr<GpuDevice> MakeSdlGlDevice(SdlVideoRunner onVideoThread) {
  return std::make_unique<SdlGlDevice>(std::move(onVideoThread));
}

void ReleaseSdlGlWindow() {
  if (g_contextWindow) SDL_DestroyWindow(g_contextWindow);
  g_contextWindow = nullptr;
}
std::unique_ptr<GpuDevice> MakeEglGpuDevice() { return std::make_unique<EglDevice>(); }

}  // namespace plat
