// The glyph atlas: the glyphs that wglUseFontBitmapsA compiled for one font, in one texture of
// alpha texels, and a glCallLists of that font's glyph lists drawn from it as one batch of
// textured quads (gl_glyph_lists.cpp decides which calls come here). On OpenGL alone: no window
// system's calls, so it serves every context the layer makes.
//
// Why: a glBitmap costs this Mesa about 3 800 instructions on the calling thread, most of them
// unpacking the bitmap into its bitmap cache, so a frame's 210 glyphs were most of its time
// (docs/benchmarks.md, "Where a label's time goes"). A quad from a texture built once costs a few
// hundred.
//
// The same picture: a glyph's quad covers exactly the pixels of its bitmap's box, in window
// coordinates: its lower-left corner is where this driver puts the bitmap's, at
// floor(raster x + 0.0001 - xorig), floor(raster y + 0.0001 - yorig) (Mesa's rule, with its
// epsilon), and the raster position moves by the glyphs' advances, added one by one in float as
// the driver adds them. Every texel of the quad is sampled at its own centre (nearest, no mipmaps,
// a viewport holding the batch and identity matrices), its colour is the raster colour and
// its alpha the raster alpha times 1 (ink) or 0 (none), and the alpha test drops the zeros: the
// fragments are the bitmap's, with the bitmap's colour. The quads have no depth of the bitmap's,
// so the call goes to the bitmaps whenever the depth could be seen.
//
// What sends the call the present way (glBitmap calls), each checked on every call because the
// program may change it at any time:
//   - a render mode other than GL_RENDER (feedback records a bitmap token per glyph, selection
//     hits differ); an invalid raster position (the bitmaps draw nothing and do not advance);
//   - texturing on any fixed-function unit (1D, 2D, 3D, cube map, rectangle): bitmap fragments
//     are textured with the raster texture coordinates; a sampler object on unit 0;
//   - fog, colour sum (both use the raster position's fog coordinate and secondary colour);
//   - a GLSL program, a program pipeline, an ARB vertex or fragment program or an ATI fragment
//     shader: they would see quads, not bitmap fragments;
//   - the alpha, depth and stencil tests, blending, logic op (colour or index) and a colour mask
//     that leaves out a channel: the quads would need the raster position's depth or the layer's
//     own alpha test, or might differ in how they are honoured;
//   - multisampling with sample buffers, a framebuffer object bound for drawing (an incomplete one
//     makes glBitmap fail before it advances), rasterizer discard, a clip origin other than lower
//     left (clip control flips the quads);
//   - a raster colour outside [0, 1] or with alpha 0 (the alpha test would drop every fragment);
//   - a batch wider or higher than the largest viewport, or a glyph more than 16384 pixels from the
//     window's corner; a full attribute stack or matrix stack; a font whose glyphs do not fit a
//     texture.
// What needs no check: the pixel zoom and the pixel transfer state do not apply to bitmaps (nor to
// the quads: the texture is built with transfer off); the unpack state is the glyphs' own; the
// scissor test, dithering, the draw buffers and occlusion queries apply to both alike.
// What the quads set, and give back (glPushAttrib / glPopAttrib, the three matrices pushed and
// popped): lighting, colour material, face culling, polygon mode, stipple and smoothing, clip
// planes and texture coordinate generation of unit 0 off; unit 0 active, its 2D texture enabled
// and bound to the atlas with GL_MODULATE; the alpha test; the viewport; the current colour and
// texture coordinates; the pixel transfer state while the texture is built.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "process/layer.h"

namespace layer {
namespace {

const float kEpsilon = 0.0001f;  // Mesa's, in placing a bitmap
const float kFarthest = 16384.0f;  // a viewport's corner may lie this far from the origin

bool HasExtension(const char* extensions, const char* name) {
  if (!extensions) return false;
  size_t length = std::strlen(name);
  for (const char* at = extensions; (at = std::strstr(at, name)); at += length)
    if ((at == extensions || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
      return true;
  return false;
}

void ReadLimits(GlCalls& calls) {
  calls.atlasLimitsKnown = true;
  int major = 0, minor = 0;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (version && std::sscanf(version, "%d.%d", &major, &minor) >= 1)
    calls.glVersion = major * 10 + minor;
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  calls.textureRectangle =
      calls.glVersion >= 31 || HasExtension(extensions, "GL_ARB_texture_rectangle");
  calls.fragmentProgram = HasExtension(extensions, "GL_ARB_fragment_program");
  calls.vertexProgram = HasExtension(extensions, "GL_ARB_vertex_program");
  calls.atiFragmentShader = HasExtension(extensions, "GL_ATI_fragment_shader");
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &calls.maxTextureUnits);
  glGetIntegerv(GL_MAX_CLIP_PLANES, &calls.maxClipPlanes);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &calls.maxTextureSize);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, calls.maxViewport);
  glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &calls.maxAttribDepth);
  glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &calls.maxModelviewDepth);
  glGetIntegerv(GL_MAX_PROJECTION_STACK_DEPTH, &calls.maxProjectionDepth);
  glGetIntegerv(GL_MAX_TEXTURE_STACK_DEPTH, &calls.maxTextureDepth);
}

GLint Integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// True when quads from the atlas give the bitmaps' fragments in the current state (the list at
// the top of this file).
bool QuadsDrawAsBitmaps(const GlCalls& calls) {
  if (Integer(GL_RENDER_MODE) != GL_RENDER || !Integer(GL_CURRENT_RASTER_POSITION_VALID))
    return false;
  static const GLenum kOff[] = {GL_FOG,         GL_COLOR_SUM,     GL_ALPHA_TEST,
                                GL_DEPTH_TEST,  GL_STENCIL_TEST,  GL_BLEND,
                                GL_COLOR_LOGIC_OP, GL_INDEX_LOGIC_OP};
  for (GLenum capability : kOff)
    if (glIsEnabled(capability)) return false;
  if (calls.fragmentProgram && glIsEnabled(GL_FRAGMENT_PROGRAM_ARB)) return false;
  if (calls.vertexProgram && glIsEnabled(GL_VERTEX_PROGRAM_ARB)) return false;
  if (calls.atiFragmentShader && glIsEnabled(GL_FRAGMENT_SHADER_ATI)) return false;
  if (calls.glVersion >= 20 && Integer(GL_CURRENT_PROGRAM) != 0) return false;
  if (calls.glVersion >= 41 && Integer(GL_PROGRAM_PIPELINE_BINDING) != 0) return false;
  if (calls.glVersion >= 30) {
    if (Integer(GL_DRAW_FRAMEBUFFER_BINDING) != 0 || glIsEnabled(GL_RASTERIZER_DISCARD))
      return false;
  }
  if (calls.glVersion >= 45 && Integer(GL_CLIP_ORIGIN) != GL_LOWER_LEFT) return false;
  if (glIsEnabled(GL_MULTISAMPLE) && Integer(GL_SAMPLE_BUFFERS) > 0) return false;
  GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  if (!mask[0] || !mask[1] || !mask[2] || !mask[3]) return false;
  // Texturing on any unit; unit 0 must have no sampler object of its own.
  GLint active = Integer(GL_ACTIVE_TEXTURE);
  bool textured = false;
  for (int unit = 0; unit < calls.maxTextureUnits && !textured; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    textured = glIsEnabled(GL_TEXTURE_1D) || glIsEnabled(GL_TEXTURE_2D) ||
               glIsEnabled(GL_TEXTURE_3D) || glIsEnabled(GL_TEXTURE_CUBE_MAP) ||
               (calls.textureRectangle && glIsEnabled(GL_TEXTURE_RECTANGLE)) ||
               (unit == 0 && calls.glVersion >= 33 && Integer(GL_SAMPLER_BINDING) != 0);
  }
  glActiveTexture(static_cast<GLenum>(active));
  return !textured;
}

int PowerOfTwo(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

// Places the glyphs in rows of one texture and uploads it to the texture bound to GL_TEXTURE_2D
// of the active unit; false when they do not fit. With the glyph unpack state set.
bool BuildAtlas(GlyphAtlas& atlas, const GlyphBitmap* first, size_t count, int maxSize) {
  int widest = 0, highest = 0;
  for (size_t i = 0; i < count; ++i)
    if (!first[i].empty) {
      widest = std::max(widest, first[i].width);
      highest = std::max(highest, first[i].height);
    }
  // A texel of space between glyphs and rows.
  int width = PowerOfTwo(std::max(256, widest + 1));
  if (width > maxSize) return false;
  atlas.x.assign(count, 0);
  atlas.y.assign(count, 0);
  int x = 0, y = 0;
  for (size_t i = 0; i < count; ++i) {
    const GlyphBitmap& glyph = first[i];
    if (glyph.empty || glyph.bits.empty()) continue;
    if (x + glyph.width > width) x = 0, y += highest + 1;
    atlas.x[i] = x;
    atlas.y[i] = y;
    x += glyph.width + 1;
  }
  int height = PowerOfTwo(std::max(1, y + highest));
  if (height > maxSize) return false;
  std::vector<GLubyte> texels(static_cast<size_t>(width) * height, 0);
  for (size_t i = 0; i < count; ++i) {
    const GlyphBitmap& glyph = first[i];
    if (glyph.empty || glyph.bits.empty()) continue;
    int stride = (glyph.width + 7) / 8;
    for (int row = 0; row < glyph.height; ++row)
      for (int column = 0; column < glyph.width; ++column)
        if (glyph.bits[static_cast<size_t>(row) * stride + column / 8] & (0x80 >> (column % 8)))
          texels[static_cast<size_t>(atlas.y[i] + row) * width + atlas.x[i] + column] = 255;
  }
  // Transfer off while the texels go in (the caller's comes back with GL_PIXEL_MODE_BIT).
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
  glPixelTransferf(GL_ALPHA_BIAS, 0.0f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               texels.data());
  atlas.width = width;
  atlas.height = height;
  return true;
}

// One glyph's quad, in window coordinates, and its texels.
struct Quad {
  int x, y, width, height;
  size_t glyph;  // its index in the font
};

}  // namespace

bool DrawFromAtlas(GlContext& context, GlyphAtlas& atlas, const GlyphBitmap* const* glyphs,
                   size_t count, const std::vector<GlyphBitmap>& font) {
  if (atlas.unusable) return false;
  GlCalls& calls = context.calls;
  if (!calls.atlasLimitsKnown) ReadLimits(calls);
  if (!QuadsDrawAsBitmaps(calls)) return false;
  GLfloat raster[4], colour[4];
  glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
  glGetFloatv(GL_CURRENT_RASTER_COLOR, colour);
  for (GLfloat c : colour)
    if (!(c >= 0.0f && c <= 1.0f)) return false;
  if (colour[3] == 0.0f) return false;

  // Where the driver would put each bitmap, and where the raster position ends.
  static thread_local std::vector<Quad> quads;
  quads.clear();
  float x = raster[0];
  const float y = raster[1];
  int left = 0, bottom = 0, right = 0, top = 0;
  for (size_t i = 0; i < count; ++i) {
    const GlyphBitmap& glyph = *glyphs[i];
    if (glyph.empty) continue;
    if (!glyph.bits.empty() && glyph.width > 0 && glyph.height > 0) {
      float px = std::floor(x + kEpsilon - glyph.xorig);
      float py = std::floor(y + kEpsilon - glyph.yorig);
      if (!(std::fabs(px) < kFarthest && std::fabs(py) < kFarthest)) return false;
      Quad quad{static_cast<int>(px), static_cast<int>(py), glyph.width, glyph.height,
                static_cast<size_t>(&glyph - font.data())};
      if (quads.empty()) {
        left = quad.x, bottom = quad.y, right = quad.x + quad.width, top = quad.y + quad.height;
      } else {
        left = std::min(left, quad.x), bottom = std::min(bottom, quad.y);
        right = std::max(right, quad.x + quad.width), top = std::max(top, quad.y + quad.height);
      }
      quads.push_back(quad);
    }
    x += glyph.xmove;
  }

  if (right - left > calls.maxViewport[0] || top - bottom > calls.maxViewport[1]) return false;

  if (!quads.empty()) {
    if (Integer(GL_ATTRIB_STACK_DEPTH) >= calls.maxAttribDepth) return false;
    bool build = !atlas.texture;
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT |
                 GL_VIEWPORT_BIT | GL_TRANSFORM_BIT | GL_POLYGON_BIT |
                 (build ? GL_PIXEL_MODE_BIT : 0));
    glActiveTexture(GL_TEXTURE0);
    if (Integer(GL_MODELVIEW_STACK_DEPTH) >= calls.maxModelviewDepth ||
        Integer(GL_PROJECTION_STACK_DEPTH) >= calls.maxProjectionDepth ||
        Integer(GL_TEXTURE_STACK_DEPTH) >= calls.maxTextureDepth) {
      glPopAttrib();
      return false;
    }
    if (build) {
      GLuint texture = 0;
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      atlas.texture = texture;
      if (!BuildAtlas(atlas, font.data(), font.size(), calls.maxTextureSize)) {
        glPopAttrib();
        ReleaseGlyphAtlas(atlas);
        atlas.unusable = true;
        return false;
      }
    } else {
      glBindTexture(GL_TEXTURE_2D, atlas.texture);
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_POLYGON_STIPPLE);
    glDisable(GL_POLYGON_SMOOTH);
    for (int plane = 0; plane < calls.maxClipPlanes; ++plane) glDisable(GL_CLIP_PLANE0 + plane);
    for (GLenum coordinate : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R,
                              GL_TEXTURE_GEN_Q})
      glDisable(coordinate);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    // The batch's own box is the viewport: vertices in its normalised coordinates land on whole
    // pixels. Measured with callgrind, the caller's viewport instead costs the same in the
    // program's frame and more in ten labels alone (llvmpipe's work for a scene grows with the
    // viewport), the largest viewport more in both (docs/benchmarks.md).
    const int width = std::max(1, right - left), height = std::max(1, top - bottom);
    glViewport(left, bottom, width, height);
    for (GLenum matrix : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
      glMatrixMode(matrix);
      glPushMatrix();
      glLoadIdentity();
    }
    glColor4fv(colour);
    const float sx = 2.0f / width, sy = 2.0f / height;
    const float su = 1.0f / atlas.width, sv = 1.0f / atlas.height;
    Driver().begin(GL_QUADS);
    for (const Quad& quad : quads) {
      float x0 = (quad.x - left) * sx - 1.0f, x1 = (quad.x + quad.width - left) * sx - 1.0f;
      float y0 = (quad.y - bottom) * sy - 1.0f, y1 = (quad.y + quad.height - bottom) * sy - 1.0f;
      float u0 = atlas.x[quad.glyph] * su, u1 = (atlas.x[quad.glyph] + quad.width) * su;
      float v0 = atlas.y[quad.glyph] * sv, v1 = (atlas.y[quad.glyph] + quad.height) * sv;
      glTexCoord2f(u0, v0);
      glVertex2f(x0, y0);
      glTexCoord2f(u1, v0);
      glVertex2f(x1, y0);
      glTexCoord2f(u1, v1);
      glVertex2f(x1, y1);
      glTexCoord2f(u0, v1);
      glVertex2f(x0, y1);
    }
    Driver().end();
    for (GLenum matrix : {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}) {
      glMatrixMode(matrix);
      glPopMatrix();
    }
    glPopAttrib();
  }

  // The raster position moves as the bitmaps move it: in one move where that lands exactly where
  // the moves one by one land, else one by one.
  static const GLubyte kNoBits[1] = {0};
  float move = x - raster[0];
  if (raster[0] + move == x) {
    if (move != 0.0f) glBitmap(0, 0, 0, 0, move, 0, kNoBits);
  } else {
    for (size_t i = 0; i < count; ++i)
      if (!glyphs[i]->empty && glyphs[i]->xmove != 0.0f)
        glBitmap(0, 0, 0, 0, glyphs[i]->xmove, 0, kNoBits);
  }
  ++calls.atlasBatches;
  return true;
}

void ReleaseGlyphAtlas(GlyphAtlas& atlas) {
  if (atlas.texture) {
    GLuint texture = atlas.texture;
    glDeleteTextures(1, &texture);
  }
  atlas = GlyphAtlas();
}

unsigned long GlyphAtlasBatches() {
  GlContext* context = CurrentGlContext();
  return context ? context->calls.atlasBatches : 0;
}

}  // namespace layer
