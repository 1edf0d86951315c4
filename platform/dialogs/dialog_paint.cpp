// Drawing of dialogs for the dialog manager: the dialog frame, push buttons, group boxes, flat
// check boxes and radio buttons, pictures and the focus rectangle, painted into a pixel buffer.
// Leaves out themes, mnemonic underlines, multi-line button text and the non-flat (3-D) button
// looks. Plain C++: the glyphs come from the dialog's font (freetype_dialog_font.cpp), the pixels
// go out through the manager.
#include <algorithm>
#include <cmath>

#include "dialogs/dialog.h"

namespace layer {
namespace dialog {
namespace {

// The look: a light, flat dialog of Windows' later years, chosen for legibility.
const uint32_t kFace = 0xF0F0F0;        // dialog background
const uint32_t kFrameOuter = 0x646464;  // dialog frame, outer line
const uint32_t kFrameInner = 0xD8D8D8;  // dialog frame, inside
const uint32_t kText = 0x000000;
const uint32_t kGreyText = 0x6D6D6D;  // disabled controls
const uint32_t kButtonFace = 0xE1E1E1;
const uint32_t kButtonPushed = 0xCCE4F7;
const uint32_t kButtonBorder = 0xADADAD;
const uint32_t kDefaultBorder = 0x0078D7;  // the push button that Enter presses
const uint32_t kBoxBorder = 0x333333;      // flat check boxes and radio buttons
const uint32_t kBoxFill = 0xFFFFFF;
const uint32_t kMark = 0x202020;  // the radio button's dot, the check box's tick
const uint32_t kGroupLine = 0xB4B4B4;

// The check box and radio button square at 96 dots per inch, and the gap before their text. Every
// length of the look is given at 96 dots per inch and drawn at the desktop's scale (Painter::S);
// the focus rectangle stays a one-pixel dotted line, as the platform draws it at every scale.
const int kBoxSize = 13;
const int kBoxGap = 4;

uint32_t Mix(uint32_t under, uint32_t over, int alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
    out |= static_cast<uint32_t>((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, kFace) {
  Unclip();
}

void Canvas::Clip(const RECT& rect) {
  clip_.left = std::max<LONG>(rect.left, 0);
  clip_.top = std::max<LONG>(rect.top, 0);
  clip_.right = std::min<LONG>(rect.right, width_);
  clip_.bottom = std::min<LONG>(rect.bottom, height_);
}

void Canvas::Unclip() {
  clip_ = RECT{0, 0, width_, height_};
}

void Canvas::Fill(int x, int y, int width, int height, uint32_t colour) {
  int x0 = std::max<int>(x, clip_.left), x1 = std::min<int>(x + width, clip_.right);
  int y0 = std::max<int>(y, clip_.top), y1 = std::min<int>(y + height, clip_.bottom);
  for (int row = y0; row < y1; ++row)
    for (int col = x0; col < x1; ++col) pixels_[static_cast<size_t>(row) * width_ + col] = colour;
}

void Canvas::Blend(int x, int y, uint32_t colour, int alpha) {
  if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom || alpha <= 0)
    return;
  uint32_t& p = pixels_[static_cast<size_t>(y) * width_ + x];
  p = alpha >= 255 ? colour : Mix(p, colour, alpha);
}

void Canvas::Text(const Font& font, int x, int top, const std::string& text, uint32_t colour) {
  int baseline = top + font.Ascent();
  for (unsigned char c : text) {
    const Font::Glyph& g = font.GlyphOf(c);
    for (int row = 0; row < g.rows; ++row)
      for (int col = 0; col < g.width; ++col)
        Blend(x + g.left + col, baseline - g.top + row, colour,
              g.coverage[static_cast<size_t>(row) * g.width + col]);
    x += g.advance;
  }
}

void Canvas::Picture(int x, int y, int width, int height, const std::vector<uint32_t>& pixels) {
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      Blend(x + col, y + row, pixels[static_cast<size_t>(row) * width + col] & 0xFFFFFF, 255);
}

namespace {

// The outline of a rectangle, `thickness` pixels wide, inside it.
void Outline(Canvas* c, int x, int y, int width, int height, uint32_t colour, int thickness = 1) {
  c->Fill(x, y, width, thickness, colour);
  c->Fill(x, y + height - thickness, width, thickness, colour);
  c->Fill(x, y, thickness, height, colour);
  c->Fill(x + width - thickness, y, thickness, height, colour);
}

// The platform's focus rectangle: a one-pixel dotted line, every other pixel set.
void FocusRect(Canvas* c, int x, int y, int width, int height) {
  for (int i = 0; i < width; ++i) {
    if (((x + i) + y) % 2 == 0) c->Blend(x + i, y, kText, 255);
    if (((x + i) + y + height - 1) % 2 == 0) c->Blend(x + i, y + height - 1, kText, 255);
  }
  for (int j = 0; j < height; ++j) {
    if ((x + (y + j)) % 2 == 0) c->Blend(x, y + j, kText, 255);
    if ((x + width - 1 + (y + j)) % 2 == 0) c->Blend(x + width - 1, y + j, kText, 255);
  }
}

// Anti-aliased shapes by 4 x 4 supersampling: `inside` says whether a point of the box is covered.
template <typename Inside>
void Shape(Canvas* c, int x, int y, int size, uint32_t colour, Inside inside) {
  for (int row = 0; row < size; ++row)
    for (int col = 0; col < size; ++col) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          hits += inside(col + (sx + 0.5) / 4.0, row + (sy + 0.5) / 4.0) ? 1 : 0;
      c->Blend(x + col, y + row, colour, hits * 255 / 16);
    }
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  double dx = bx - ax, dy = by - ay;
  double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::max(0.0, std::min(1.0, t));
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

struct Painter {
  Canvas* canvas;
  const Font& font;
  const Scene& scene;

  // A length of the look, given at 96 dots per inch, at the desktop's scale; at least a pixel.
  int S(int length) const { return std::max(1, Scaled(length, scene.dpi)); }
  double Factor() const { return static_cast<double>(scene.dpi) / kDefaultDpi; }

  // Client coordinates to canvas coordinates.
  RECT Place(const RECT& r) const {
    int k = scene.scale;
    return RECT{(r.left + scene.frame) * k, (r.top + scene.frame) * k, (r.right + scene.frame) * k,
                (r.bottom + scene.frame) * k};
  }

  void PushButton(const Control& control, const RECT& r, bool focused, bool isDefault) {
    int w = r.right - r.left, h = r.bottom - r.top;
    canvas->Fill(r.left, r.top, w, h, control.pushed ? kButtonPushed : kButtonFace);
    if (isDefault)
      Outline(canvas, r.left, r.top, w, h, kDefaultBorder, S(2));
    else
      Outline(canvas, r.left, r.top, w, h, kButtonBorder, S(1));
    const std::string& text = control.source.text;
    int tw = font.TextWidth(text);
    int shift = control.pushed ? S(1) : 0;
    int tx = r.left + (w - tw) / 2 + shift, top = r.top + (h - font.Height()) / 2 + shift;
    canvas->Text(font, tx, top, text, control.Enabled() ? kText : kGreyText);
    if (focused) FocusRect(canvas, r.left + S(3), r.top + S(3), w - 2 * S(3), h - 2 * S(3));
  }

  void CheckOrRadio(const Control& control, const RECT& r, bool focused) {
    int h = r.bottom - r.top, box = S(kBoxSize);
    int bx = r.left, by = r.top + (h - box) / 2;
    uint32_t fill = control.pushed ? kButtonPushed : kBoxFill;
    // The shapes are drawn to the 13-pixel box's measures, scaled to the box's size.
    const double k = static_cast<double>(box) / kBoxSize;
    if (control.kind == Kind::RadioButton) {
      const double centre = box / 2.0, outer = box / 2.0, inner = outer - 1.2 * Factor();
      auto distance = [=](double px, double py) { return std::hypot(px - centre, py - centre); };
      Shape(canvas, bx, by, box, fill,
            [&](double px, double py) { return distance(px, py) <= inner; });
      Shape(canvas, bx, by, box, kBoxBorder, [&](double px, double py) {
        double d = distance(px, py);
        return d <= outer && d > inner;
      });
      if (control.checked)
        Shape(canvas, bx, by, box, kMark,
              [&](double px, double py) { return distance(px, py) <= 3.2 * k; });
    } else {
      canvas->Fill(bx, by, box, box, fill);
      Outline(canvas, bx, by, box, box, kBoxBorder, S(1));
      if (control.checked)
        Shape(canvas, bx, by, box, kMark, [k](double px, double py) {
          px /= k;
          py /= k;
          return SegmentDistance(px, py, 3.0, 6.5, 5.5, 9.0) <= 1.0 ||
                 SegmentDistance(px, py, 5.5, 9.0, 10.0, 3.5) <= 1.0;
        });
    }
    const std::string& text = control.source.text;
    int tx = r.left + box + S(kBoxGap), top = r.top + (h - font.Height()) / 2;
    canvas->Text(font, tx, top, text, control.Enabled() ? kText : kGreyText);
    if (focused) {
      // Around the text, one pixel clear of it, within the control.
      int fx = tx - S(2), fy = std::max<int>(top, r.top);
      int fw = std::min<int>(font.TextWidth(text) + 2 * S(2), r.right - fx);
      int fh = std::min<int>(font.Height(), r.bottom - fy);
      FocusRect(canvas, fx, fy, fw, fh);
    }
  }

  void GroupBox(const Control& control, const RECT& r) {
    int w = r.right - r.left, h = r.bottom - r.top;
    int line = r.top + font.Height() / 2;
    Outline(canvas, r.left, line, w, h - (line - r.top), kGroupLine, S(1));
    const std::string& text = control.source.text;
    if (text.empty()) return;
    int tx = r.left + font.AverageWidth() + S(2), tw = font.TextWidth(text);
    canvas->Fill(tx - S(2), line, tw + 2 * S(2), S(1), kFace);  // the title interrupts the line
    canvas->Text(font, tx, r.top, text, control.Enabled() ? kText : kGreyText);
  }

  void Picture(const Control& control, const RECT& r) {
    int w = r.right - r.left, h = r.bottom - r.top;
    int pw = control.pictureWidth, ph = control.pictureHeight;
    // SS_CENTERIMAGE: centred at its own size and clipped, the rest of the control filled with
    // the colour of the bitmap's top-left pixel; otherwise at the top-left corner.
    bool centre = (control.source.style & SS_CENTERIMAGE) != 0;
    int x = centre ? r.left + (w - pw) / 2 : r.left, y = centre ? r.top + (h - ph) / 2 : r.top;
    if (centre && !control.picture.empty())
      canvas->Fill(r.left, r.top, w, h, control.picture[0] & 0xFFFFFFu);
    canvas->Picture(x, y, pw, ph, control.picture);
  }

  void StaticText(const Control& control, const RECT& r) {
    const std::string& text = control.source.text;
    int w = r.right - r.left, tw = font.TextWidth(text);
    int align = control.source.style & 0x3;
    int x = align == 1 ? r.left + (w - tw) / 2 : align == 2 ? r.right - tw : r.left;
    canvas->Text(font, x, r.top, text, control.Enabled() ? kText : kGreyText);
  }

  void Frame() {
    int w = canvas->Width(), h = canvas->Height();
    if (scene.frame <= 0) return;
    Outline(canvas, 0, 0, w, h, kFrameInner, scene.frame * scene.scale);
    Outline(canvas, 0, 0, w, h, kFrameOuter, S(1));
  }
};

}  // namespace

void Paint(Canvas* canvas, const Font& font, const std::vector<Control>& controls,
           const Scene& scene) {
  Painter p{canvas, font, scene};
  canvas->Unclip();
  canvas->Fill(0, 0, canvas->Width(), canvas->Height(), kFace);
  p.Frame();
  RECT client = p.Place(RECT{0, 0, scene.clientWidth, scene.clientHeight});
  // Template order: a group box comes before the buttons inside it, which are drawn over it.
  for (size_t i = 0; i < controls.size(); ++i) {
    const Control& control = controls[i];
    if (!control.Visible()) continue;
    RECT r = p.Place(control.rect);
    RECT clip{std::max(r.left, client.left), std::max(r.top, client.top),
              std::min(r.right, client.right), std::min(r.bottom, client.bottom)};
    canvas->Clip(clip);
    bool focused = static_cast<int>(i) == scene.focus;
    switch (control.kind) {
      case Kind::PushButton:
        p.PushButton(control, r, focused, static_cast<int>(i) == scene.defaultButton);
        break;
      case Kind::CheckBox:
      case Kind::RadioButton:
        p.CheckOrRadio(control, r, focused);
        break;
      case Kind::GroupBox:
        p.GroupBox(control, r);
        break;
      case Kind::Picture:
        p.Picture(control, r);
        break;
      case Kind::Text:
        p.StaticText(control, r);
        break;
      case Kind::Other:
        break;
    }
    canvas->Unclip();
  }
}

}  // namespace dialog
}  // namespace layer
