// The layer's own process-wide state, in one record (LayerState), and the seams between its files.
// Only files in platform/ include this header; the program sees win32.h alone. It names no SDL,
// X11, GLX, FreeType or font-configuration header: their handles appear as opaque pointers.
#pragma once

#include <signal.h>
#include <time.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/faults.h"                 // the injected faults' calls
#include "dialogs/resource_format.h"     // the resources: compiled files, dialog templates, bitmaps
#include "display_modes/mode_restore.h"  // the restore's connections and screen settings
#include "win32.h"

struct SDL_Window;
struct SDL_SysWMmsg;
struct _XDisplay;    // Xlib's Display
struct wl_display;   // libwayland's display
struct FT_FaceRec_;  // FreeType's FT_Face
struct FT_LibraryRec_;

namespace layer {

struct WindowClass {
  std::string name;
  HINSTANCE instance = nullptr;
  WNDPROC procedure = nullptr;
  UINT style = 0;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  int liveWindows = 0;  // windows of this class that still exist
};

struct Window;

// A device context. With CS_OWNDC every window has one private context for its whole life.
struct DeviceContext {
  HDC handle = nullptr;
  Window* window = nullptr;
  int pixelFormat = 0;     // 0 until SetPixelFormat
  HGDIOBJ font = nullptr;  // the selected font object
  bool released = false;   // ReleaseDC was called (a private DC stays valid)
};

// A window: top-level windows have a native SDL window; dialog controls are child windows
// without one.
struct Window {
  HWND handle = nullptr;
  std::string className;
  WNDPROC procedure = nullptr;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  int id = 0;                 // control identifier for children
  int x = 0, y = 0;           // outer rectangle (screen coordinates for top-level windows,
  int width = 0, height = 0;  // parent-client coordinates for children)
  SDL_Window* native = nullptr;
  unsigned nativeId = 0;  // SDL window id
  bool visible = false;
  bool destroying = false;
  std::unique_ptr<DeviceContext> dc;
  void* extra = nullptr;  // owned by the dialog manager for dialogs and their controls
  // Native-window bookkeeping (sdl_window.cpp, sdl_events.cpp, sdl_gl.cpp).
  int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;  // window-manager frame
  int sizeWidth = -1, sizeHeight = -1, sizeType = -1;                // what the last WM_SIZE said
  bool opengl = false;         // the native window was made for OpenGL
  unsigned long visualId = 0;  // its X visual when made for a pixel format (0: SDL's choice)
  bool saverAllowed = false;   // its procedure let SC_SCREENSAVE reach DefWindowProcA
  bool nativeGone = false;     // another client destroyed the native window (sdl_x11.cpp)
  bool frameAwaited = false;   // shown under a manager that sets the frame only once it maps
  bool focusPending = false;   // SetFocus asked before the window was viewable
};

// ---- the window table (window_table.cpp) ----
HWND AddWindow(std::unique_ptr<Window> window);  // assigns the handle
Window* FindWindow(HWND handle);                 // null for a null or dead handle
Window* FindWindowByNativeId(unsigned nativeId);
void RemoveWindow(HWND handle);  // frees the record
std::vector<HWND> AllWindows();
WindowClass* FindClass(const std::string& name, HINSTANCE instance);
WindowClass* FindClassAnyInstance(const std::string& name);
DeviceContext* FindDeviceContext(HDC handle);
// True when `inner` is `outer` or one of its descendants.
bool IsWithin(HWND inner, HWND outer);
// The top-level window that owns `window` (itself when it has no parent).
Window* TopLevel(Window* window);

// ---- the thread's message queue (message_queue.cpp) ----
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void DiscardMessagesFor(HWND window);

// ---- windows (sdl_window.cpp) ----
// Replaces the native window of a top-level window with one made for OpenGL on the given X
// visual (0: SDL's choice), keeping its handle, caption, placement and visibility.
bool ReplaceNativeWindow(Window* window, unsigned long visualId);
// Gives the keyboard focus to `window` (or none) as the layer tracks it, without asking the
// window system; WM_KILLFOCUS and WM_SETFOCUS are sent, or posted when `post` is set.
void TakeFocus(HWND window, bool post);
// Sends (or posts) WM_SIZE when the native window's client size or state differs from what
// the last WM_SIZE said; `minimized` reports 0 x 0 SIZE_MINIMIZED.
void ReportSize(Window* window, bool send, bool minimized = false);
// Destroys the native windows still open (the teardown's; a program destroys its own windows).
void ReleaseNativeWindows();
// Sizes a shown window's client for its outer size and frame, within the maximum tracking size,
// once the frame is known.
void FitToFrame(Window* window);
// Gives the window system's keyboard focus to a pending window once it is viewable.
void GiveFocusOnceViewable(Window* window);

// ---- X11 windows (x11_window.cpp) ----
// Names a still unmapped native window as the program's on the desktop: the class hint (the
// program's name), the process id and the program's icon.
void NameOnTheDesktop(SDL_Window* native);
// The X visual of a native window; 0 when it is no X11 window.
unsigned long VisualOf(SDL_Window* native);
// The window manager's frame around the client area, asked for before the first map and waited
// for with a time limit; all zero without a manager or decorations. A manager that does not offer
// the request is not asked: the window is marked frameAwaited, and the frame is read once mapped.
void AskFrame(Window* window);
// Reads the frame of a window marked frameAwaited; true (and the mark cleared) once it is there.
bool ReadAwaitedFrame(Window* window);
// A window-system event saying that a window's frame is now known: the window is fitted to it.
void NoteFrameExtents(const SDL_SysWMmsg* message);
// True when the window is viewable, so that the window system takes a focus request for it; true
// for a window of no X display.
bool Viewable(SDL_Window* native);

// ---- OpenGL (sdl_gl.cpp) ----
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
void KeepWithinGlLimit(Window* window, int* width, int* height);
// Deletes the contexts still alive (the teardown's; a program deletes its own).
void ReleaseGlContexts();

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

// ---- GLX (glx_formats.cpp) ----
struct PixelFormat {
  PIXELFORMATDESCRIPTOR pfd;
  // What gives this format: the X visual on GLX, the configuration's id on EGL (0 where there is
  // neither).
  unsigned long visual;
};
// A pixel format description from its buffers' sizes (sdl_gl.cpp).
PIXELFORMATDESCRIPTOR DescribeFormat(bool doubleBuffer, int colourBits, int red, int green,
                                     int blue, int alpha, int depth, int stencil);
// Appends the display's GLX configurations that draw RGBA into a true-colour window without
// multisampling, one format per distinct description.
void EnumerateGlxFormats(_XDisplay* display, std::vector<PixelFormat>* formats);
// The same from the EGL configurations of a Wayland display (egl_formats.cpp); their "visual" is
// the configuration's id.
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

// ---- display modes (sdl_display.cpp) ----
// A new WS_POPUP window takes a granted fullscreen mode, if one is waiting.
void AdoptFullscreenWindow(Window* window);
void FullscreenWindowGoing(Window* window);
// At every pump of events: what RandR said of the mode since, and a guardian that died replaced.
void DisplayModePump();
// An emulated mode (display_modes/emulated_modes.h): the output's own mode never changes, and the
// fullscreen window shows the granted size's picture scaled to the output. While one is granted,
// the screen is of its size; its fullscreen window's client too.
bool EmulatedScreenSize(int* width, int* height);
bool EmulatedClientSize(const Window* window, int* width, int* height);
// A point of the window's native client area, in its emulated client's pixels (unchanged for a
// window that shows no emulated mode).
void ToEmulatedClient(const Window* window, int* x, int* y);

// ---- the picture of an emulated mode (gl_mode_emulation.cpp) ----
struct GlContext;
// Before the swap: the program's frame, drawn in the bottom-left width x height pixels of the
// window's back buffer, is put back scaled to the whole drawable with its aspect kept, centred,
// black bars around it. Every OpenGL state it sets is put back.
void PresentEmulatedMode(Window* window, GlContext* context, int width, int height);

// ---- events (sdl_events.cpp): turns pending SDL events into posted messages ----
void PumpEvents();
// The character a key-down message stands for (0 for none), for TranslateMessage.
int CharacterForKey(WPARAM virtualKey, LPARAM lParam);
// Called by DefWindowProcA when a screen-saver or monitor-power command reaches it: the window's
// procedure did not swallow it, so the screen saver may run while this window is in front.
void AllowScreenSaver(HWND window);
// A window came to the front: asks its procedure with WM_SYSCOMMAND SC_SCREENSAVE and
// SC_MONITORPOWER, and keeps the screen saver off while it swallows either.
void ApplyScreenSaverPolicy(Window* window);

// ---- Windows-1252, the ANSI code page (cp1252.cpp) ----
// The character a code stands for; 0 for the five undefined codes, for 0 and past 0xFF.
uint32_t AnsiToUnicode(unsigned code);
// The code of a character; '?' when the code page has none.
int UnicodeToAnsi(uint32_t character);
// ANSI text as UTF-8, undefined codes as '?'.
std::string Utf8FromAnsi(const char* text);
// The code of the first character of UTF-8 text, '?' when it has none.
int AnsiFromUtf8(const char* text);

// ---- font objects (gdi_fonts.cpp) ----
// The request CreateFontA records.
struct FontObject {
  int height = 0;
  int width = 0;
  int weight = 0;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  DWORD charSet = 0;
  DWORD quality = 0;
  std::string faceName;
  bool deleted = false;  // DeleteObject ran while a device context still had it selected
};
// The font selected into a device context: its object, even deleted, or the system font.
const FontObject* SelectedFont(const DeviceContext* dc);

// ---- the font mapper (*_match.cpp), shared by the glyph lists and the dialog ----
struct FaceFile {
  std::string path;    // font file
  int index = 0;       // face index within the file
  std::string family;  // the family the mapper matched
};
// The installed face closest to the request, as Windows's font mapper picks one: by face
// name, pixel height, weight (FW_*; 0 any) and italic. Fails only when no font is installed.
bool MatchFace(const std::string& faceName, int pixelHeight, int weight, bool italic,
               FaceFile* result);

// ---- FreeType (freetype_faces.cpp): one library and one open face per file and index ----
// The face, opened on first use with its Unicode character map and kept; null when it cannot be
// opened. Users give it sizes of their own (FT_New_Size, FT_Activate_Size).
FT_FaceRec_* OpenFace(const FaceFile& file);
// The face's character cell, ascent and descent in font units, as Windows measures it:
// the OS/2 "win" metrics where the face has them, else its ascender and descender.
void CellUnits(FT_FaceRec_* face, int* ascent, int* descent);
// Closes every face and the library (the teardown's).
void ReleaseFaces();

// ---- video (sdl_video.cpp): SDL's video subsystem, started on first use ----
bool VideoReady();  // false when there is no display; says why on stderr once
void VideoShutdown();
// The window system the started video runs on: a Wayland compositor (SDL's wayland driver,
// EGL), an X server (SDL's x11 driver, GLX, RandR), one of SDL's drivers that draw nowhere (the
// tests'), or none (not started, or failed). CRS_VIDEO chooses (the README says how).
enum class Backend { kNone, kX11, kWayland, kHeadless };
// Sanitized builds only (else nothing): the OpenGL driver's modules SDL loaded stay mapped until
// the process ends, so that the leak checker at exit can still name the code that allocated.
void KeepDriversLoaded();
Backend CurrentBackend();

// ---- the Wayland session (wayland_session.cpp) ----
// Asks the compositor WAYLAND_DISPLAY names for a connection and one round trip, waiting at most
// `seconds`: kCompositorAnswered, kCompositorSilent (it did not answer in time) or kNoCompositor
// (WAYLAND_DISPLAY unset or empty, or no compositor there).
constexpr int kNoCompositor = -1;
constexpr int kCompositorSilent = -2;
constexpr int kCompositorAnswered = 1;
int ProbeWayland(int seconds);
// Starts SDL's video on its Wayland driver (SDL_HINT_VIDEODRIVER already says so), every window
// carrying the program's name as its app id; false when SDL cannot.
bool StartWaylandVideo();
// The Wayland display of a native window; false when it is no Wayland window.
bool NativeWayland(SDL_Window* native, wl_display** display);
// Tells the compositor that a shown native window that cannot be resized keeps its size (a
// dialog, which tiling compositors float). Nothing on other window systems.
void KeepFixedSize(SDL_Window* native);

// ---- the dialog's pixels (sdl_surface.cpp) ----
// Before the first dialog window: window surfaces on the window system's own framebuffer.
void PrepareDialogSurfaces();
// The size of a native window's surface; false when it has none.
bool SurfaceSize(Window* window, int* width, int* height);
// Puts 0x00RRGGBB pixels, `width` x `height`, on the window.
void PresentPixels(Window* window, const uint32_t* pixels, int width, int height);

// ---- SDL's X11 connection (sdl_x11.cpp) ----
// Installs the layer's X error handler once the video subsystem runs on X11. It only notes each
// error (NoteXError); the next pump acts on them (ActOnXErrors): an error about a window that is
// already gone is a trace line, one about a live window's native window means another client
// destroyed it (the window gets WM_CLOSE), any other is a trace line.
void InstallXErrorHandler();
// The process's exit status when the connection to the display is lost while it runs; stderr
// says so (the README's table of exit statuses).
constexpr int kExitDisplayLost = 3;
// Asks the X server that DISPLAY names for a new connection, waiting at most `seconds`: the
// number of the screen DISPLAY names; kXDisplaySilent when the server did not answer in time (one
// that accepts and never speaks); kNoXDisplay when there is none to ask, or it cannot be opened.
constexpr int kNoXDisplay = -1;
constexpr int kXDisplaySilent = -2;
int ProbeDisplay(int seconds);
void NoteXError(unsigned long resource, unsigned code, unsigned request, unsigned minor);
void ActOnXErrors();
// Before SDL's video ends (and puts the earlier handler back): the errors still due are noted.
void SettleXErrors();
// A window-system event: a native window destroyed by another client is handled as above.
void NoteNativeEvent(const SDL_SysWMmsg* message);
// Destroys a native window, remembering its X id for the error handler.
void DestroyNativeWindow(SDL_Window* native);
// Waits at most `milliseconds` for the window system's input, without SDL's own wait.
void WaitForNativeInput(SDL_Window* native, int milliseconds);
// The X connection and window of a native window; false when it is no X11 window.
bool NativeX11(SDL_Window* native, _XDisplay** display, unsigned long* xwindow);
// The X key event that SDL's next key event is made from comes first, as a window-system event:
// notes whether its modifier state has Num Lock on (LayerState::Input::numLock).
void NoteNumLock(const SDL_SysWMmsg* message);

// ---- the layer's state (layer_state.cpp) ----

// A key-down message just posted and the character SDL's text input gave for it, so that
// TranslateMessage gives the layout's character, shift level included.
struct KeyCharacter {
  WPARAM virtualKey;
  LPARAM lParam;
  int character;  // Windows-1252; 0 when no text came with the key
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
struct GlyphLists {
  struct Run {
    unsigned base = 0;                // the first list name
    std::vector<GlyphBitmap> glyphs;  // list base + i holds glyphs[i]
    std::vector<bool> kept;           // still untouched
    size_t keptCount = 0;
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

struct FaceRequest {
  std::string name;  // lower-cased: face names are matched without regard to case
  int pixelHeight;
  int weight;
  bool italic;
  bool operator<(const FaceRequest& other) const;
};

// Everything the layer holds, a part per concern; each part is used by the files its comment
// names. Handles are never reused. The one piece outside it is the display-mode restore's record
// of the desktop (RestoreRecord, see DisplayModes::Restore).
struct LayerState {
  struct Windows {  // window_table.cpp, sdl_window.cpp
    std::map<uintptr_t, std::unique_ptr<Window>> windows;
    std::vector<std::unique_ptr<WindowClass>> classes;
    uintptr_t nextWindow = 0x10000;
    HWND focus = nullptr;  // the keyboard focus as the layer tracks it
    int cursorCounter = 0;
    int frameWidth = 0, frameHeight = 0;  // the last frame a manager gave (SM_CXMAXTRACK)
  } windows;
  struct Queue {  // message_queue.cpp
    std::deque<MSG> posted;
    bool quitRequested = false;
    int quitCode = 0;
  } queue;
  struct Input {  // sdl_events.cpp, sdl_x11.cpp
    std::deque<KeyCharacter> recentKeys;
    bool askingPolicy = false;  // the layer itself is asking a window about the screen saver
    // Num Lock in the X key event that SDL's next key event comes from (sdl_x11.cpp): 1 on, 0 off,
    // -1 not known (no X key event seen: another window system); then SDL's own record decides.
    int numLock = -1;
    _XDisplay* numLockDisplay = nullptr;  // the connection whose Num Lock modifier is known
    unsigned numLockMask = 0;             // the modifier bits that Num Lock sets
  } input;
  struct Gl {  // sdl_gl.cpp: device contexts, pixel formats, OpenGL contexts
    bool enumerated = false;
    std::vector<PixelFormat> formats;
    unsigned long preferred = 0;  // the X visual most programs' format gets
    std::map<uintptr_t, GlContext> contexts;
    uintptr_t nextContext = 0x30000;
    uintptr_t nextDc = 0x20000;
    HGLRC current = nullptr;
    Window* currentWindow = nullptr;
    int maxWidth = 0, maxHeight = 0;  // GL_MAX_VIEWPORT_DIMS of the contexts made current so far
  } gl;
  struct Fonts {  // gdi_fonts.cpp, *_match.cpp, freetype_faces.cpp
    std::map<uintptr_t, FontObject> objects;
    uintptr_t nextHandle = 0x6F000000;
    // The mapper's matching costs about a millisecond; the dialog manager asks for the same face
    // for every control it draws, so answers are kept.
    std::map<FaceRequest, FaceFile> matches;
    FT_LibraryRec_* library = nullptr;
    bool libraryTried = false;
    // Open faces, one per font file and index: the program builds its lists once, the
    // benchmarks and tests many times.
    std::map<std::pair<std::string, int>, FT_FaceRec_*> faces;
  } fonts;
  struct Dialogs {  // dialog_create.cpp
    bool classesRegistered = false;
  } dialogs;
  struct Resources {  // resources.cpp
    bool read = false;
    std::vector<Resource> table;  // the program module's entries, pointing into their data
  } resources;
  struct Video {    // sdl_video.cpp
    int state = 0;  // 0 untried, 1 ready, -1 failed
  } video;
  struct X11 {  // sdl_x11.cpp, x11_window.cpp, glx_errors.cpp
    // The X ids of native windows the layer destroyed, the latest last (see sdl_x11.cpp).
    static const size_t kGoneKept = 64;
    unsigned long gone[kGoneKept] = {};
    size_t nextGone = 0;
    void (*previousHandler)() = nullptr;  // the X error handler before the layer's
    bool handlerInstalled = false;
    GlxErrors::Scope* catching = nullptr;  // the innermost GlxErrors still catching
    // The errors the handler noted since the last pump.
    struct NotedError {
      unsigned long resource;
      unsigned code, request, minor;
    };
    static const size_t kNotedKept = 64;
    NotedError notes[kNotedKept] = {};
    size_t noted = 0, dropped = 0;
    _XDisplay* sdlDisplay = nullptr;  // SDL's connection, once a native window named it
    // Atoms, interned once per connection.
    _XDisplay* atomsOf = nullptr;
    unsigned long supportingWmCheck = 0, supported = 0, frameExtents = 0, requestFrameExtents = 0;
    unsigned long wmPid = 0, wmIcon = 0;
    bool frameTimeoutSaid = false;  // the trace said once that no manager answered
  } x11;
  struct DisplayModes {      // display_modes/
    struct Grant {           // sdl_display.cpp: the mode ChangeDisplaySettingsA granted
      bool granted = false;  // a fullscreen mode is granted and not yet reset
      struct Mode {          // the granted one: SDL's SDL_DisplayMode, field by field
        uint32_t format;
        int width, height, refresh;
        void* driverData;
      } mode{};
      Window* fullscreen = nullptr;  // the popup that took it
      bool emulated = false;         // the granted mode is emulated: the output keeps its own
      int bits = 0;                  // the depth an emulated mode was granted at
      bool emulationSaid = false;    // the trace said that modes are emulated
      bool watching = false;         // the watch on SDL's window events is in place
    } grant;
    struct Restore {  // x11_randr_restore.cpp
      // The desktop and the restore's requests live in a mapping of their own (MAP_SHARED), not
      // here: the guardian, a fork, must see what the program writes there after the fork.
      RestoreRecord* record = nullptr;
      _XDisplay* x = nullptr;            // Xlib, main thread only: recording and the checks
      RawConnection side;                // the program's restore
      _XDisplay* sideDisplay = nullptr;  // the Xlib connection under `side`
      pid_t owner = 0;                   // the process that recorded
      int eventBase = 0;                 // RandR's events on `x`
      // Every connection opened for hand-encoded requests (OpenRawConnection): never closed
      // through Xlib, each stays reachable here. At most kMaxRawConnections (mode_restore.h says
      // what counts and what happens past it).
      _XDisplay* raw[kMaxRawConnections] = {};
      int rawCount = 0;
      // The user's settings, kept while SDL gives the CRTC its own idea of the desktop.
      ScreenConfig kept{};
      bool keeping = false;
    } restore;
    // mode_endings.cpp. Its signal handlers read it: plain data, made (State()) before the first
    // handler is installed and never freed, so a handler needs no allocation and no lock.
    struct Endings {
      bool hooked = false;
      struct sigaction previous[NSIG] = {};  // the handlers before the layer's
      int guardian = -1;  // the program's end of the socket the guardian waits on
      bool closeHooked = false;
      bool closing[NSIG] = {};          // the close handler has this signal
      volatile sig_atomic_t asked = 0;  // the first close signal, once one came
      bool delivered = false;           // main thread: the close request went to a window
      timer_t deadline{};
      bool haveDeadline = false;
      pid_t closingPid = 0;  // the process whose windows a close request reaches
    } endings;
  } displayModes;
  struct Faults {        // faults.cpp: the faults tests inject
    bool armed = false;  // a fault is pending
    int countdown[faults::CallCount] = {};
  } faults;
};

// The one record, made on first use and kept until the process ends.
LayerState& State();
// The one teardown, in order: OpenGL contexts, native windows, faces and the FreeType library,
// SDL's video subsystem. The process entry calls it after WinMain.
void Shutdown();

}  // namespace layer
