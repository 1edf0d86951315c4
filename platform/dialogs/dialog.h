// The dialog manager's own records and the seams between its files: the record of a running
// dialog and its controls, kept by dialog_create.cpp, dialog_input.cpp, dialog_loop.cpp and
// dialog_calls.cpp; what dialog_paint.cpp needs to draw them; and the font
// (freetype_dialog_font.cpp) they draw with; and the dialog's pixels on screen (sdl_surface.cpp).
// Only those files include it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "process/layer.h"

namespace layer {

// ---- the dialog's pixels (sdl_surface.cpp) ----
// Before the first dialog window: window surfaces on the window system's own framebuffer.
void PrepareDialogSurfaces();
// The size of a native window's surface; false when it has none.
bool SurfaceSize(Window* window, int* width, int* height);
// Puts 0x00RRGGBB pixels, `width` x `height`, on the window.
void PresentPixels(Window* window, const uint32_t* pixels, int width, int height);

namespace dialog {

enum class Kind { PushButton, CheckBox, RadioButton, GroupBox, Picture, Text, Other };

struct Control {
  HWND handle = nullptr;
  DialogControl source;  // the template's statement
  Kind kind = Kind::Other;
  bool automatic = false;  // BS_AUTOCHECKBOX / BS_AUTORADIOBUTTON: the button checks itself
  RECT rect{};             // pixels, in the dialog's client area
  bool checked = false;
  bool pushed = false;  // drawn pressed: the mouse or the space bar holds it down
  // A picture control's bitmap, decoded, and as painted: at the dots per inch it was last
  // painted at (0: not yet).
  int bitmapWidth = 0, bitmapHeight = 0;
  std::vector<uint32_t> bitmap;
  int pictureWidth = 0, pictureHeight = 0, pictureDpi = 0;
  std::vector<uint32_t> picture;

  bool Visible() const { return (source.style & WS_VISIBLE) != 0; }
  bool Enabled() const { return (source.style & WS_DISABLED) == 0; }
  bool IsButton() const {
    return kind == Kind::PushButton || kind == Kind::CheckBox || kind == Kind::RadioButton;
  }
};

// The template font, rasterised (anti-aliased) by FreeType in freetype_dialog_font.cpp: the
// dialog's text and its base units. Not copied: it owns its FreeType size.
class Font {
 public:
  Font();
  ~Font();

  // A glyph's coverage (0..255, rows top down) and where it sits from the pen on the baseline.
  struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<unsigned char> coverage;
  };

  // The face the font mapper gives for the template's FONT statement, at `dpi` dots per inch;
  // its pixels `scale` times as many, for a buffer at a window system's scale.
  bool Open(const std::string& faceName, int pointSize, int weight, bool italic,
            int dpi = kDefaultDpi, int scale = 1);
  int AverageWidth() const { return averageWidth_; }  // base unit x
  int Height() const { return height_; }              // base unit y: the character cell
  int Ascent() const { return ascent_; }
  int TextWidth(const std::string& text) const;
  // The glyph of an ANSI code; empty when the font has none (or no face was found).
  const Glyph& GlyphOf(unsigned char code) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int averageWidth_ = 0, height_ = 0, ascent_ = 0;
};

// A 32-bit 0x00RRGGBB picture of the whole dialog window, clipped to a rectangle while drawing.
class Canvas {
 public:
  Canvas(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<uint32_t>& Pixels() const { return pixels_; }

  void Clip(const RECT& rect);  // intersected with the canvas
  void Unclip();
  void Fill(int x, int y, int width, int height, uint32_t colour);
  void Blend(int x, int y, uint32_t colour, int alpha);  // alpha 0..255
  // Text in one line, its cell's top-left at (x, top).
  void Text(const Font& font, int x, int top, const std::string& text, uint32_t colour);
  void Picture(int x, int y, int width, int height, const std::vector<uint32_t>& pixels);

 private:
  int width_, height_;
  RECT clip_;
  std::vector<uint32_t> pixels_;
};

// Everything a repaint needs to know besides the controls themselves.
struct Scene {
  // The dialog's layout (the controls' rectangles, the frame, the client size) in the window's
  // units, painted `scale` times as large: a window system that scales its windows (Wayland)
  // takes a buffer of so many pixels per unit, and shows it crisp. 1 on X11.
  int scale = 1;
  int dpi = kDefaultDpi;  // the dots per inch the look is painted at: the layout's, times scale
  int frame = 0;          // the dialog frame's width around the client area
  int clientWidth = 0, clientHeight = 0;
  int focus = -1;          // index of the focused control
  int defaultButton = -1;  // index of the push button that Enter presses
};

void Paint(Canvas* canvas, const Font& font, const std::vector<Control>& controls,
           const Scene& scene);

// dialog_scale.cpp: a length of the look at 96 dots per inch, at `dpi`; a picture scaled alike.
int Scaled(int length, int dpi);
void ScalePicture(int width, int height, const std::vector<uint32_t>& pixels, int dpi,
                  int* scaledWidth, int* scaledHeight, std::vector<uint32_t>* scaled);

// ---- a running dialog, shared by the dialog manager's files --------------------------------

extern const char kDialogClass[];  // "#32770", Windows' dialog class; X sees it as WM_CLASS

struct Dialog {
  HWND handle = nullptr;
  HINSTANCE instance = nullptr;  // the module the template came from; its bitmaps too
  DLGPROC procedure = nullptr;
  Font font;
  int dpi = kDefaultDpi;  // the desktop's scale when the dialog was made
  // The template's font, and that font at the window's buffer scale when that is more than 1
  // (Wayland's output scale).
  struct FontRequest {
    std::string faceName;
    int pointSize = 0, weight = 0;
    bool italic = false;
  } fontRequest;
  std::unique_ptr<Font> scaledFont;
  int scaledFontScale = 0;
  int frame = 0;
  int clientWidth = 0, clientHeight = 0;
  std::vector<Control> controls;  // template order, which is also the tab and Z order
  int focus = -1;                 // the control with the keyboard focus
  // The push button the dialog's navigation (Tab, arrow keys, a click) last moved the focus to,
  // which is then the default while it keeps the focus; -1 once it went to another kind of
  // control.
  int navigatedDefault = -1;
  int capture = -1;    // the button the mouse holds down
  int spaceDown = -1;  // the button the space bar holds down
  bool shift = false;  // a Shift key is down, as the key messages told
  bool ended = false;  // EndDialog was called
  INT_PTR result = 0;
  bool dirty = true;  // the window needs repainting
};

// dialog_create.cpp: the dialog whose window this is, else null.
Dialog* DialogOf(HWND handle);
bool IsDefPushButton(const Control& c);
// The first step of DialogBoxParamA: the dialog window and its controls from the template of
// `instance`'s module, WM_INITDIALOG, and the dialog shown with its focus set. Null (and the
// reason in the trace) on failure, or when the dialog procedure destroyed its dialog.
std::unique_ptr<Dialog> CreateModal(HINSTANCE instance, LPCSTR templateName, HWND owner,
                                    DLGPROC dialogProc, LPARAM initParam);

// dialog_input.cpp: the keyboard and mouse rules and the dialog's window procedures.
LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The dialog's keyboard interface, before a key message is dispatched; true when it took it.
bool DialogKey(Dialog* d, const MSG& m);
// The push button that Enter presses and that wears the default border, else -1.
int DefaultButton(const Dialog* d);
// Moves the focus to a control; the dialog's own navigation also moves the default push button.
void SetFocusTo(Dialog* d, int index, bool navigation);
void SetChecked(Control* c, bool checked);
bool IsTabStop(const Control& c);  // visible, enabled and WS_TABSTOP
// The group of the control at `index` (indexes in the group's own order, from the control that
// starts it) and the next (direction 1) or previous (-1) visible, enabled control in it, wrapping:
// the platform's rule for the arrow keys and for which radio buttons an automatic one clears.
std::vector<int> GroupOf(const Dialog* d, int index);
int NextInGroup(const Dialog* d, int from, int direction);
// The next (or previous) control after `from` that passes `test`, wrapping within [start, end).
int Step(const Dialog* d, int from, int direction, int start, int end,
         bool (*test)(const Control&));

// dialog_loop.cpp: the second step of DialogBoxParamA, and the dialog's picture on screen.
INT_PTR RunModal(std::unique_ptr<Dialog> d);
void Repaint(Dialog* d);

}  // namespace dialog
}  // namespace layer
