// The program's display-list calls, seen by the layer first: glCallLists, glCallList, glNewList,
// glEndList, glDeleteLists, glBegin and glEnd, on the driver's own entries of those names (found
// past this executable with dlsym(RTLD_NEXT)), and the record of the glyph lists that
// wglUseFontBitmapsA (freetype_glyphs.cpp) compiled.
//
// Why: Mesa 22.3 draws every glBitmap it executes from a display list as a textured quad of its
// own, and llvmpipe gives each such quad a 64 KB block of its scene; direct glBitmap calls go
// through its bitmap cache, one quad for many glyphs. So a glCallLists of nothing but the layer's
// own glyph lists is drawn here as the very glBitmap calls those lists hold, made directly, with
// the unpack state they were compiled with; the driver draws the same pixels at a tenth of the
// quads (docs/benchmarks.md has the figures).
//
// When the layer draws a call itself: a context of the layer's is current; no glBegin is open
// (glBitmap is an error there, and the layer's own glGets and pixel-store calls would be errors of
// their own: the driver's list execution keeps GL's rules); no list is being compiled (the calls
// must go into the list); every name the call makes (list base and `type` as the driver reads
// them) is a list that wglUseFontBitmapsA filled and that nothing compiled again or deleted since;
// and the client attribute stack has room for the unpack state, which is pushed and popped around
// the drawing so that the caller gets back exactly what it had. Everything else goes to the driver
// unchanged, a program's own lists that call glyph lists included.
//
// What the layer sees: the calls the program makes by name. A program that takes these entries
// from glXGetProcAddress calls the driver's past the layer, and must then take glCallLists from
// there too (or never compile a glyph list's name again through it).
//
// Each call drawn here asks the driver for two values (GL_LIST_BASE, GL_CLIENT_ATTRIB_STACK_DEPTH),
// and once per context for its limits: a few nanoseconds each, and with glthread
// (mesa_glthread=true) tens of nanoseconds, no wait for its driver thread (measured). What costs
// the main thread with glthread is the direct glBitmap calls, which glthread does not queue as it
// queues a glCallLists (docs/benchmarks.md, "The layer draws its own glyph lists").
//
// Says on stderr, whatever the trace says, when the OpenGL library lacks one of these entries: an
// installation the program cannot draw on, which only the user can repair.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/trace.h"
#include "process/layer.h"

namespace layer {
namespace {

void* DriverEntry(const char* name) {
  // The next definition after this executable's own: the GL library's.
  void* entry = dlsym(RTLD_NEXT, name);
  if (!entry) entry = GlProcAddress(name);
  if (!entry) std::fprintf(stderr, "the OpenGL library has no %s\n", name);
  return entry;
}

template <class F>
F Entry(const char* name) {
  return reinterpret_cast<F>(DriverEntry(name));
}

const GlyphBitmap* Kept(GlyphLists& lists, GLuint name, GlyphLists::Run** in = nullptr) {
  for (GlyphLists::Run& run : lists.runs) {
    GLuint i = name - run.base;  // wraps for names below the base
    if (i < run.glyphs.size() && run.kept[i]) {
      if (in) *in = &run;
      return &run.glyphs[i];
    }
  }
  return nullptr;
}

// Names first .. first + count - 1 (at most to the last name) are no longer the layer's.
void Forget(GlyphLists& lists, GLuint first, unsigned long long count) {
  if (count == 0) return;
  unsigned long long last = first + count - 1;
  for (GlyphLists::Run& run : lists.runs) {
    unsigned long long runLast = static_cast<unsigned long long>(run.base) + run.glyphs.size() - 1;
    unsigned long long from = std::max<unsigned long long>(first, run.base);
    unsigned long long to = std::min(last, runLast);
    for (unsigned long long name = from; name <= to && from <= to; ++name) {
      size_t i = static_cast<size_t>(name - run.base);
      if (run.kept[i]) {
        run.kept[i] = false;
        --run.keptCount;
      }
    }
  }
  for (GlyphLists::Run& run : lists.runs)
    if (run.keptCount == 0) ReleaseGlyphAtlas(run.atlas);
  lists.runs.erase(std::remove_if(lists.runs.begin(), lists.runs.end(),
                                  [](const GlyphLists::Run& run) { return run.keptCount == 0; }),
                   lists.runs.end());
}

// The context whose calls the layer may draw itself now, with lists of its own to draw.
GlContext* DrawingContext() {
  GlContext* context = CurrentGlContext();
  if (!context || context->calls.insideBegin || context->calls.compiling) return nullptr;
  const GlyphLists& lists = *context->glyphLists;
  if (lists.runs.empty() || lists.openPrimitiveList) return nullptr;
  return context;
}

// The list offset of element i of a glCallLists array, as the driver reads it; false for a value
// the layer leaves to the driver (a float that is no whole number in range).
bool Offset(GLenum type, const void* lists, GLsizei i, GLint* offset) {
  const GLubyte* bytes = static_cast<const GLubyte*>(lists);
  switch (type) {
    case GL_BYTE:
      *offset = static_cast<const GLbyte*>(lists)[i];
      return true;
    case GL_UNSIGNED_BYTE:
      *offset = bytes[i];
      return true;
    case GL_SHORT:
      *offset = static_cast<const GLshort*>(lists)[i];
      return true;
    case GL_UNSIGNED_SHORT:
      *offset = static_cast<const GLushort*>(lists)[i];
      return true;
    case GL_INT:
      *offset = static_cast<const GLint*>(lists)[i];
      return true;
    case GL_UNSIGNED_INT:
      *offset = static_cast<GLint>(static_cast<const GLuint*>(lists)[i]);
      return true;
    case GL_FLOAT: {
      GLfloat value = static_cast<const GLfloat*>(lists)[i];
      if (!(value >= -2147483648.0f && value < 2147483648.0f) || value != std::trunc(value))
        return false;
      *offset = static_cast<GLint>(value);
      return true;
    }
    case GL_2_BYTES:
      *offset = bytes[2 * i] << 8 | bytes[2 * i + 1];
      return true;
    case GL_3_BYTES:
      *offset = bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
      return true;
    case GL_4_BYTES:
      *offset =
          static_cast<GLint>(static_cast<GLuint>(bytes[4 * i]) << 24 | bytes[4 * i + 1] << 16 |
                             bytes[4 * i + 2] << 8 | bytes[4 * i + 3]);
      return true;
    default:
      return false;  // the driver says GL_INVALID_ENUM
  }
}

// Draws the glyphs of `count` names directly, around the unpack state they were compiled with:
// from the font's atlas when every name is of one font and the state lets quads stand for
// bitmaps, else as glBitmap calls. False (nothing done) when a name is not a kept glyph list or
// the client attribute stack is full.
template <class NameAt>
bool DrawDirectly(GlContext* context, GLsizei count, NameAt nameAt) {
  GlyphLists& lists = *context->glyphLists;
  static thread_local std::vector<const GlyphBitmap*> glyphs;
  glyphs.resize(static_cast<size_t>(count));
  GlyphLists::Run* font = nullptr;
  bool oneFont = true;
  GLuint name = 0;
  for (GLsizei i = 0; i < count; ++i) {
    GlyphLists::Run* run = nullptr;
    if (!nameAt(i, &name) || !(glyphs[i] = Kept(lists, name, &run))) return false;
    if (!font) font = run;
    oneFont = oneFont && run == font;
  }
  GlCalls& calls = context->calls;
  if (!calls.limitsKnown) {
    calls.limitsKnown = true;
    glGetIntegerv(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, &calls.maxClientAttribDepth);
    int major = 0, minor = 0;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version && std::sscanf(version, "%d.%d", &major, &minor) >= 1)
      calls.unpackBuffer = major * 10 + minor >= 21;
  }
  GLint depth = 0;
  glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth);
  if (depth >= calls.maxClientAttribDepth) return false;
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  SetGlyphUnpackState(calls.unpackBuffer);
  if (!oneFont || !DrawFromAtlas(*context, font->atlas, glyphs.data(), glyphs.size(),
                                 font->glyphs))
    for (const GlyphBitmap* glyph : glyphs) DrawGlyph(*glyph);
  glPopClientAttrib();
  return true;
}

}  // namespace

const DriverGl& Driver() {
  static const DriverGl driver = {
      Entry<void (*)(int, unsigned, const void*)>("glCallLists"),
      Entry<void (*)(unsigned)>("glCallList"),
      Entry<void (*)(unsigned, unsigned)>("glNewList"),
      Entry<void (*)()>("glEndList"),
      Entry<void (*)(unsigned, int)>("glDeleteLists"),
      Entry<void (*)(unsigned)>("glBegin"),
      Entry<void (*)()>("glEnd"),
  };
  return driver;
}

void SetGlyphUnpackState(bool unpackBuffer) {
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);  // images come from client memory
}

void DrawGlyph(const GlyphBitmap& glyph) {
  // A glyph without ink keeps its advance: a 0 x 0 bitmap, with an image all the same (this Mesa
  // rejects a null one while compiling).
  static const GLubyte kNoBits[1] = {0};
  if (glyph.empty) return;
  glBitmap(glyph.width, glyph.height, glyph.xorig, glyph.yorig, glyph.xmove, 0,
           glyph.bits.empty() ? kNoBits : glyph.bits.data());
}

void KeepGlyphLists(unsigned base, std::vector<GlyphBitmap> glyphs) {
  GlContext* context = CurrentGlContext();
  if (!context || glyphs.empty()) return;
  GlyphLists& lists = *context->glyphLists;
  Forget(lists, base, glyphs.size());
  GlyphLists::Run run;
  run.base = base;
  run.kept.assign(glyphs.size(), true);
  run.keptCount = glyphs.size();
  run.glyphs = std::move(glyphs);
  lists.runs.push_back(std::move(run));
}

}  // namespace layer

// ---- the entries the program calls ----------------------------------------------------------

extern "C" {

void glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
  layer::GlContext* context = n > 0 && lists ? layer::DrawingContext() : nullptr;
  if (context) {
    GLint base = 0;
    GLint offset = 0;
    if (layer::Offset(type, lists, 0, &offset)) {
      glGetIntegerv(GL_LIST_BASE, &base);
      auto nameAt = [&](GLsizei i, GLuint* name) {
        if (!layer::Offset(type, lists, i, &offset)) return false;
        *name = static_cast<GLuint>(base) + static_cast<GLuint>(offset);
        return true;
      };
      if (layer::DrawDirectly(context, n, nameAt)) return;
    }
  }
  layer::Driver().callLists(n, type, lists);
}

void glCallList(GLuint list) {
  layer::GlContext* context = layer::DrawingContext();
  if (context) {
    auto nameAt = [&](GLsizei, GLuint* name) {
      *name = list;
      return true;
    };
    if (layer::DrawDirectly(context, 1, nameAt)) return;
  }
  layer::Driver().callList(list);
}

void glNewList(GLuint list, GLenum mode) {
  if (layer::GlContext* context = layer::CurrentGlContext()) {
    // Whether or not the driver takes it, the name is the layer's no longer (a refused call only
    // makes the layer leave a few more calls to the driver).
    layer::Forget(*context->glyphLists, list, 1);
    if (!context->calls.compiling) context->calls.compiledBegins = 0;
    context->calls.compiling = true;
  }
  layer::Driver().newList(list, mode);
}

void glEndList() {
  if (layer::GlContext* context = layer::CurrentGlContext()) {
    if (context->calls.compiling && context->calls.compiledBegins != 0)
      context->glyphLists->openPrimitiveList = true;
    context->calls.compiling = false;
    context->calls.compiledBegins = 0;
  }
  layer::Driver().endList();
}

void glDeleteLists(GLuint list, GLsizei range) {
  if (layer::GlContext* context = layer::CurrentGlContext())
    if (range > 0) layer::Forget(*context->glyphLists, list, static_cast<unsigned>(range));
  layer::Driver().deleteLists(list, range);
}

void glBegin(GLenum mode) {
  if (layer::GlContext* context = layer::CurrentGlContext()) {
    context->calls.insideBegin = true;
    if (context->calls.compiling) ++context->calls.compiledBegins;
  }
  layer::Driver().begin(mode);
}

void glEnd() {
  if (layer::GlContext* context = layer::CurrentGlContext()) {
    context->calls.insideBegin = false;
    if (context->calls.compiling) --context->calls.compiledBegins;
  }
  layer::Driver().end();
}

}  // extern "C"
