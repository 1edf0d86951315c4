// The OpenGL folder's part of the layer: pixel formats, the contexts' records, the glyph lists the
// layer keeps, the seams between the OpenGL files and to the other folders, and the part of the
// state record they keep (GlPart, State().gl). Stands on core/ alone: SDL's and Xlib's handles
// appear as opaque pointers.
#pragma once

#include <stddef.h>

#include <map>
#include <memory>
#include <vector>

#include "win32.h"

struct SDL_Window;
struct _XDisplay;   // Xlib's Display
struct wl_display;  // libwayland's display

namespace layer {

struct Window;         // windowing/windowing.h
struct DeviceContext;  // windowing/windowing.h

// ---- OpenGL (sdl_gl.cpp; the pixel formats in sdl_gl_formats.cpp) ----
// The window a device context draws on, when it can take OpenGL at all (it has a native
// window); else null.
Window* NativeOf(DeviceContext* dc);
// Sets SDL's OpenGL attributes to a format's buffers, for the next OpenGL window or context
// (sdl_gl_formats.cpp).
void ApplyAttributes(const PIXELFORMATDESCRIPTOR& pfd);
// The X visual (the EGL configuration's id) a new OpenGL window starts with: that of the format
// most programs ask for.
unsigned long PreferredVisual(SDL_Window* probe);
// Sets SDL's OpenGL attributes to the sizes of the format with this visual, so that SDL's EGL
// makes the next OpenGL window on that format's configuration.
void ApplyFormatOf(unsigned long visual);
// A native window is going away: a context current on it is released first.
void NativeWindowGoing(Window* window);
// Keeps an OpenGL window within the largest drawable its contexts take (GL_MAX_VIEWPORT_DIMS),
// sizing it back when something outside made it larger: the driver draws into a buffer of the
// window's size, and past that it can crash. `width` and `height`, the client size in pixels,
// are clamped alike. Nothing before a context was first made current.
void KeepWithinGlLimit(const char* call, Window* window, int* width, int* height);
// Deletes the contexts still alive (the teardown's; a program deletes its own).
void ReleaseGlContexts();
struct GlContext;  // below, with the state
// The layer's context that is current, when the one the driver has current is it; else null.
GlContext* CurrentGlContext();
// The driver's entry of that name as SDL finds it (the OpenGL library SDL loaded); null for none.
void* GlProcAddress(const char* name);

// ---- the picture of an emulated display mode (gl_mode_emulation.cpp) ----
// Before the swap: the program's frame, drawn in the bottom-left width x height pixels of the
// back buffer of a drawable of drawableWidth x drawableHeight pixels, is put back scaled to the
// whole drawable with its aspect kept, centred, black bars around it. Every OpenGL state it sets
// is put back. `context` is current.
void PresentEmulatedMode(GlContext* context, int width, int height, int drawableWidth,
                         int drawableHeight);

// ---- the program's display-list calls, seen by the layer first (gl_glyph_lists.cpp) ----
// The layer defines glCallLists, glCallList, glNewList, glEndList, glDeleteLists, glBegin and glEnd
// itself: the program, which calls them by name, reaches the layer's, which forwards each to the
// driver's entry of that name. A glCallLists or glCallList of nothing but the layer's own untouched
// glyph lists, outside glBegin/glEnd and outside list compiling, is drawn as the same glBitmap
// calls made directly, which this Mesa gathers into one draw (the lists' are one draw each).
struct GlyphBitmap;  // below, with the state
// The driver's own entries, past the layer (the benchmarks and tests compare with them).
struct DriverGl {
  void (*callLists)(int n, unsigned type, const void* lists);
  void (*callList)(unsigned list);
  void (*newList)(unsigned list, unsigned mode);
  void (*endList)();
  void (*deleteLists)(unsigned list, int range);
  void (*begin)(unsigned mode);
  void (*end)();
};
const DriverGl& Driver();
// Sets the unpack state that glyph images are read with (packed rows, most significant bit
// first, from client memory); `unpackBuffer`: the context has the unpack buffer binding.
void SetGlyphUnpackState(bool unpackBuffer);
// Draws one glyph as its list holds it (compiled into a list, or directly).
void DrawGlyph(const GlyphBitmap& glyph);
// Lists base .. base + glyphs.size() - 1 of the current context now hold `glyphs`, just compiled
// by wglUseFontBitmapsA. Nothing when no context of the layer's is current.
void KeepGlyphLists(unsigned base, std::vector<GlyphBitmap> glyphs);

// ---- the glyph atlas (gl_glyph_atlas.cpp) ----
struct GlContext;
struct GlyphAtlas;
// Draws `glyphs` (of one wglUseFontBitmapsA's lists, `font`, whose atlas is `atlas`) as one
// batch of textured quads from that font's texture, with the picture and raster position the
// glBitmap calls would give; false, nothing drawn, when the state would make a quad differ from a
// bitmap. Called with the glyph unpack state set (SetGlyphUnpackState), between a client
// attribute push and pop.
bool DrawFromAtlas(GlContext& context, GlyphAtlas& atlas, const GlyphBitmap* const* glyphs,
                   size_t count, const std::vector<GlyphBitmap>& font);
// The texture of an atlas, with the atlas's own context current.
void ReleaseGlyphAtlas(GlyphAtlas& atlas);
// How many calls the current context has drawn from an atlas (0 without a context of the layer's).
unsigned long GlyphAtlasBatches();

// ---- GLX (glx_formats.cpp) and EGL (egl_formats.cpp) ----
struct PixelFormat {
  PIXELFORMATDESCRIPTOR pfd;
  // What gives this format: the X visual on GLX, the configuration's id on EGL (0 where there is
  // neither).
  unsigned long visual;
};
// A pixel format description from its buffers' sizes (sdl_gl_formats.cpp).
PIXELFORMATDESCRIPTOR DescribeFormat(bool doubleBuffer, int colourBits, int red, int green,
                                     int blue, int alpha, int depth, int stencil);
// Appends the display's GLX configurations that draw RGBA into a true-colour window without
// multisampling, one format per distinct description.
void EnumerateGlxFormats(_XDisplay* display, std::vector<PixelFormat>* formats);
// The same from the EGL configurations of a Wayland display that draw RGBA with desktop OpenGL
// into a window without multisampling; their "visual" is the configuration's id.
void EnumerateEglFormats(wl_display* display, std::vector<PixelFormat>* formats);
// The description of the EGL configuration of the current context; false when no EGL context
// is current.
bool CurrentEglFormat(PIXELFORMATDESCRIPTOR* pfd);

// ---- GLX's errors (glx_errors.cpp) ----
// Catches the X errors of the layer's own GLX requests while it lives, so that a missing or
// broken OpenGL driver makes the call that meets it fail instead of ending the process. Errors of
// other requests are noted as the layer's own handler notes them (NoteXError). The
// handler is Xlib's one for the whole process: it is put in place here and put back by End.
class GlxErrors {
 public:
  explicit GlxErrors(const char* call);  // the layer call, for the trace
  ~GlxErrors();                          // Ends, if End was not called
  GlxErrors(const GlxErrors&) = delete;
  GlxErrors& operator=(const GlxErrors&) = delete;
  // Waits until the X server has answered every request so far on the display of `native` (when
  // there is one), then puts the previous handler back. True when a GLX request failed; the
  // trace says which and why.
  bool End(SDL_Window* native);
  struct Scope;

 private:
  std::unique_ptr<Scope> scope;
};

// What one glyph list of wglUseFontBitmapsA holds: nothing, or one glBitmap with these arguments.
struct GlyphBitmap {
  bool empty = true;  // a code without a glyph: the list holds nothing
  int width = 0, height = 0;
  float xorig = 0, yorig = 0, xmove = 0;
  std::vector<unsigned char> bits;  // rows bottom-up, most significant bit first, packed to bytes
};

// The glyph lists of one share group that still hold what wglUseFontBitmapsA put in them, by
// list name: a name compiled again or deleted is no longer the layer's (gl_glyph_lists.cpp).
// One font's glyphs in one texture of alpha texels (gl_glyph_atlas.cpp), built on first use.
struct GlyphAtlas {
  unsigned texture = 0;   // 0: not built yet
  bool unusable = false;  // the glyphs do not fit a texture: drawn as bitmaps
  int width = 0, height = 0;
  std::vector<int> x, y;  // the texel of glyph i's lower-left corner
};

struct GlyphLists {
  struct Run {
    unsigned base = 0;                // the first list name
    std::vector<GlyphBitmap> glyphs;  // list base + i holds glyphs[i]
    std::vector<bool> kept;           // still untouched
    size_t keptCount = 0;
    GlyphAtlas atlas;
  };
  std::vector<Run> runs;
  // A list of the program's was ended with a glBegin left open: calling it changes whether a
  // primitive is open without the layer seeing it, so the layer stops drawing lists itself.
  bool openPrimitiveList = false;
};

// What the layer follows of a context's OpenGL calls, from the calls it sees (gl_glyph_lists.cpp).
struct GlCalls {
  bool insideBegin = false;  // a glBegin since the last glEnd (also one compiled into a list)
  bool compiling = false;    // a glNewList since the glEndList that ended it
  int compiledBegins = 0;    // glBegin less glEnd in the list being compiled
  bool limitsKnown = false;  // the two below are read once, on the first direct drawing
  int maxClientAttribDepth = 0;
  bool unpackBuffer = false;  // OpenGL 2.1 or later: the unpack buffer binding exists
  // Read once, on the first drawing from an atlas (gl_glyph_atlas.cpp).
  bool atlasLimitsKnown = false;
  int glVersion = 0;  // major * 10 + minor
  int maxTextureUnits = 0, maxClipPlanes = 0, maxTextureSize = 0, maxViewport[2] = {0, 0};
  int maxAttribDepth = 0, maxModelviewDepth = 0, maxProjectionDepth = 0, maxTextureDepth = 0;
  bool textureRectangle = false, fragmentProgram = false, vertexProgram = false;
  bool atiFragmentShader = false;
  unsigned long atlasBatches = 0;  // glCallLists drawn from an atlas (the tests look)
};

struct GlContext {
  void* sdl = nullptr;  // SDL_GLContext
  int pixelFormat = 0;
  bool everCurrent = false;  // made current once: its viewport and scissor box were set
  // The copy an emulated mode's picture is scaled from (gl_mode_emulation.cpp): a framebuffer and
  // its colour renderbuffer, names of a kind no OpenGL 1.1 program uses.
  struct Emulation {
    unsigned framebuffer = 0, colour = 0;
    int width = 0, height = 0;  // the renderbuffer's size
    bool unavailable = false;   // the context has no framebuffer objects: frames go as drawn
  } emulation;
  // Contexts share no lists (wglShareLists is left out): each is its own share group.
  std::shared_ptr<GlyphLists> glyphLists = std::make_shared<GlyphLists>();
  GlCalls calls;
};

// ---- OpenGL's part of the state record ----

// State().gl: sdl_gl.cpp (device contexts, OpenGL contexts), sdl_gl_formats.cpp (pixel formats),
// glx_errors.cpp
struct GlPart {
  bool enumerated = false;
  std::vector<PixelFormat> formats;
  unsigned long preferred = 0;  // the X visual most programs' format gets
  std::map<uintptr_t, GlContext> contexts;
  uintptr_t nextContext = 0x30000;
  uintptr_t nextDc = 0x20000;
  HGLRC current = nullptr;
  Window* currentWindow = nullptr;
  int maxWidth = 0, maxHeight = 0;  // GL_MAX_VIEWPORT_DIMS of the contexts made current so far
  GlxErrors::Scope* catchingGlx = nullptr;  // the innermost GlxErrors still catching
};

}  // namespace layer
