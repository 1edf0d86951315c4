// The dialog manager and the program's resources: the resource script read as the platform's
// resource compiler reads it, the banner bitmap, and the display-mode dialog run for real on the
// virtual display, driven with real X input through xdotool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layer.h"
#include "resources/resource.h"

namespace {

// ---- the resource script -------------------------------------------------------------------

struct ExpectedControl {
  int id;
  const char* className;
  const char* text;
  // Position and size in dialog units, as the script states them, not in pixels.
  int x, y, width, height;
  DWORD kind;  // the low four style bits: the button or static type
  // Whether WS_TABSTOP and WS_GROUP are set. A group starts at a control with WS_GROUP and runs to
  // the next one, which is what separates the resolution buttons from the depth buttons.
  bool tabStop, group;
};

// The display-mode dialog as the program's design lays it out, in template order.
const ExpectedControl kModeDialog[] = {
    {IDCANCEL, "Button", "Cancel", 8, 139, 46, 12, BS_DEFPUSHBUTTON, true, false},
    {IDC_RUN, "Button", "Run", 66, 139, 46, 12, BS_DEFPUSHBUTTON, true, false},
    {IDC_STATIC, "Static", "#103", 0, 0, 119, 43, SS_BITMAP, false, false},
    {IDC_RES_GROUP, "Button", "Resolution", 6, 49, 56, 85, BS_GROUPBOX, false, false},
    {IDC_RES_640, "Button", "640x480", 10, 60, 49, 15, BS_AUTORADIOBUTTON, false, true},
    {IDC_RES_800, "Button", "800x600", 10, 74, 49, 15, BS_AUTORADIOBUTTON, false, false},
    {IDC_RES_1024, "Button", "1024x768", 10, 88, 49, 15, BS_AUTORADIOBUTTON, false, false},
    {IDC_RES_1280, "Button", "1280x1024", 10, 102, 49, 15, BS_AUTORADIOBUTTON, false, false},
    {IDC_RES_1600, "Button", "1600x1200", 10, 116, 49, 15, BS_AUTORADIOBUTTON, false, false},
    {IDC_DEPTH_GROUP, "Button", "Depth", 63, 49, 52, 43, BS_GROUPBOX, false, false},
    {IDC_DEPTH_16, "Button", "16 bpp", 67, 60, 47, 13, BS_AUTORADIOBUTTON, false, true},
    {IDC_DEPTH_32, "Button", "32 bpp", 67, 74, 47, 13, BS_AUTORADIOBUTTON, false, false},
    {IDC_FULLSCREEN, "Button", "Fullscreen", 65, 102, 45, 21, BS_AUTOCHECKBOX, true, true},
};

TEST(ResourceScript, Dialog101IsTheCaptionlessModalFrameDialogInVerdana8) {
  const layer::Resource* r =
      layer::FindResource(layer::ResourceType::Dialog, MAKEINTRESOURCE(IDD_MODE_DIALOG));
  // Later lines dereference r, so a missing dialog has to end the test here.
  ASSERT_NE(r, nullptr);
  const layer::DialogTemplate& d = r->dialog;
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.width, 119);
  EXPECT_EQ(d.height, 159);
  EXPECT_TRUE(d.style & WS_POPUP);
  EXPECT_TRUE(d.style & DS_MODALFRAME);
  EXPECT_TRUE(d.style & DS_SETFONT);
  // WS_CAPTION is made of two bits, so comparing with 0 demands that neither is set; a plain truth
  // test could not tell one from both.
  EXPECT_EQ(d.style & WS_CAPTION, 0u);
  EXPECT_EQ(d.style & WS_VISIBLE, 0u);
  EXPECT_EQ(d.caption, "");
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(d.faceName, "Verdana");
}

TEST(ResourceScript, Dialog101HoldsTheThirteenControlsInTemplateOrder) {
  // "#101" is the string spelling of the integer id 101, so this lookup takes the other route to
  // the same dialog.
  const layer::Resource* r = layer::FindResource(layer::ResourceType::Dialog, "#101");
  ASSERT_NE(r, nullptr);
  const auto& controls = r->dialog.controls;
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(controls.size(), std::size(kModeDialog));
  for (size_t i = 0; i < controls.size(); ++i) {
    const layer::DialogControl& c = controls[i];
    const ExpectedControl& e = kModeDialog[i];
    SCOPED_TRACE("control " + std::to_string(i) + " \"" + e.text + "\"");
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.className, e.className);
    EXPECT_EQ(c.text, e.text);
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.width, e.width);
    EXPECT_EQ(c.height, e.height);
    // Button and static types are plain numbers in the low bits, not flags, so they are masked out
    // and compared as a whole.
    EXPECT_EQ(c.style & 0xF, e.kind);
    EXPECT_EQ((c.style & WS_TABSTOP) != 0, e.tabStop);
    EXPECT_EQ((c.style & WS_GROUP) != 0, e.group);
    EXPECT_TRUE(c.style & WS_CHILD);
    EXPECT_TRUE(c.style & WS_VISIBLE);
    // BS_FLAT is a button style; the same bit has another meaning for a static control, so the
    // picture is left out of that check.
    bool isButton = std::strcmp(e.className, "Button") == 0;
    bool flat = e.kind == BS_AUTORADIOBUTTON || e.kind == BS_AUTOCHECKBOX;
    if (isButton) {
      EXPECT_EQ((c.style & BS_FLAT) != 0, flat);
    }
  }
  // Index 2 is the static control. Its text "#103" must also be resolved to the number of the
  // bitmap it shows.
  EXPECT_EQ(controls[2].textOrdinal, IDB_LOGO);
  EXPECT_TRUE(controls[2].style & SS_CENTERIMAGE);
}

TEST(ResourceScript, StatementsTakeTheirDefaultStylesAndNotRemovesThem) {
  // Each control tries one rule: A takes the plain defaults, B has a computed id and a removed
  // style, C a negative id, D the static defaults, and E the generic CONTROL form with its class
  // written in capitals.
  const char* script =
      "#define IDC_A 7\n"
      "#define IDC_B (IDC_A + 1)\n"
      "5 DIALOG 10, 20, 30, 40\n"
      "STYLE WS_POPUP | WS_CAPTION\n"
      "CAPTION \"Say \"\"hi\"\"\"\n"
      "FONT 9, \"Courier New\"\n"
      "BEGIN\n"
      "  PUSHBUTTON \"A\", IDC_A, 1, 2, 3, 4\n"
      "  PUSHBUTTON \"B\", IDC_B, 1, 2, 3, 4, NOT WS_TABSTOP | WS_DISABLED\n"
      "  AUTOCHECKBOX \"C\", -1, 1, 2, 3, 4\n"
      "  LTEXT \"D\", 9, 1, 2, 3, 4\n"
      "  CONTROL \"E\", 10, BUTTON, BS_AUTORADIOBUTTON | NOT WS_VISIBLE, 1, 2, 3, 4\n"
      "END\n";
  std::vector<layer::Resource> resources;
  std::string error;
  ASSERT_TRUE(layer::ParseResourceScript("test.rc", script, &resources, &error)) << error;
  ASSERT_EQ(resources.size(), 1u);
  const layer::DialogTemplate& d = resources[0].dialog;
  EXPECT_EQ(resources[0].ordinal, 5);
  // A doubled quote inside a script string stands for one quote character.
  EXPECT_EQ(d.caption, "Say \"hi\"");
  EXPECT_EQ(d.faceName, "Courier New");
  // The STYLE statement does not name DS_SETFONT; the FONT statement brings it in.
  EXPECT_EQ(d.style, WS_POPUP | WS_CAPTION | DS_SETFONT);
  ASSERT_EQ(d.controls.size(), 5u);
  EXPECT_EQ(d.controls[0].id, 7);
  EXPECT_EQ(d.controls[0].style, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
  EXPECT_EQ(d.controls[1].id, 8);
  // NOT applies to WS_TABSTOP alone. The default tab stop is taken away, while WS_DISABLED after
  // the bar is added.
  EXPECT_EQ(d.controls[1].style, WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON);
  EXPECT_EQ(d.controls[2].id, -1);
  EXPECT_EQ(d.controls[2].style, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX);
  EXPECT_EQ(d.controls[3].className, "Static");
  // LTEXT starts a group by default and takes no tab stop. Its left-aligned type is 0, so no type
  // bit shows up here.
  EXPECT_EQ(d.controls[3].style, WS_CHILD | WS_VISIBLE | WS_GROUP);
  EXPECT_EQ(d.controls[4].className, "Button");
  // CONTROL gives no tab stop by itself, and NOT WS_VISIBLE removes the visibility it would
  // otherwise have.
  EXPECT_EQ(d.controls[4].style, WS_CHILD | BS_AUTORADIOBUTTON);
}

TEST(ResourceScript, ConditionalsAndNamedResourcesAreRead) {
  // WANTED gets defined inside the first conditional, so the second one must take its first branch
  // and make ID 40; 41 would mean the #else was read too. MOVEABLE and PURE are accepted and have
  // to be skipped to reach the file name.
  const char* script =
      "/* a block\n comment */\n"
      "#ifndef WANTED\n#define WANTED 1\n#endif\n"
      "#ifdef WANTED\n#define ID 40\n#else\n#define ID 41\n#endif\n"
      "ID BITMAP \"logo.bmp\"\n"
      "Banner BITMAP MOVEABLE PURE \"logo.bmp\" // the same picture again\n";
  std::vector<layer::Resource> resources;
  std::string error;
  ASSERT_TRUE(layer::ParseResourceScript("test.rc", script, &resources, &error)) << error;
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(resources[0].type, layer::ResourceType::Bitmap);
  EXPECT_EQ(resources[0].ordinal, 40);
  EXPECT_EQ(resources[0].file, "logo.bmp");
  // An ordinal of -1 marks a resource known by name. The name is stored in capitals, so "Banner"
  // becomes "BANNER".
  EXPECT_EQ(resources[1].ordinal, -1);
  EXPECT_EQ(resources[1].name, "BANNER");
}

TEST(ResourceScript, FaultsAreReportedWithFileAndLine) {
  struct Case {
    const char* script;
    const char* error;
  };
  const Case cases[] = {
      {"1 DIALOG 0, 0, 10, 10\nBEGIN\n  PUSHBUTTON \"A\", IDC_NOWHERE, 0, 0, 1, 1\nEND\n",
       "test.rc:3: unknown name IDC_NOWHERE"},
      {"1 DIALOG 0, 0, 10, 10\nBEGIN\n  EDITTEXT 4, 0, 0, 1, 1\nEND\n",
       "test.rc:3: expected a control statement"},
      {"1 DIALOG 0, 0, 10, 10\nBEGIN\n  PUSHBUTTON \"A\", 4, 0, 0, 1, 1\n",
       "test.rc:3: expected a control statement or END, found the end of the script"},
      {"1 DIALOG 0, 0, 10\nBEGIN\nEND\n", "test.rc:2: expected ','"},
      {"1 MENU\nBEGIN\nEND\n", "test.rc:1: expected DIALOG, DIALOGEX or BITMAP"},
      {"1 BITMAP \"logo.bmp\n", "test.rc:1: unterminated string"},
      {"#include \"missing.h\"\n", "test.rc:1: included file missing.h is not embedded"},
      {"#ifdef X\n1 BITMAP \"a.bmp\"\n", "test.rc: #if without #endif"},
      {"#define F(x) x\n", "test.rc:1: macros with parameters are not supported"},
      {"#if 1\n", "test.rc:1: preprocessor directive #if is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<layer::Resource> resources;
    std::string error;
    EXPECT_FALSE(layer::ParseResourceScript("test.rc", c.script, &resources, &error));
    // Looks for the expected text anywhere in the message, so extra wording around it is allowed.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // A script that fails halfway must not hand over the resources read up to then.
    EXPECT_TRUE(resources.empty());
  }
}

TEST(ResourceScript, ResourcesAreFoundByTypeAndId) {
  using layer::ResourceType;
  EXPECT_NE(layer::FindResource(ResourceType::Dialog, MAKEINTRESOURCE(101)), nullptr);
  EXPECT_NE(layer::FindResource(ResourceType::Bitmap, MAKEINTRESOURCE(103)), nullptr);
  // Ids are looked up within a type: 101 exists only as a dialog and 103 only as a bitmap, so the
  // swapped pairs find nothing.
  EXPECT_EQ(layer::FindResource(ResourceType::Bitmap, MAKEINTRESOURCE(101)), nullptr);
  EXPECT_EQ(layer::FindResource(ResourceType::Dialog, MAKEINTRESOURCE(103)), nullptr);
  EXPECT_EQ(layer::FindResource(ResourceType::Dialog, MAKEINTRESOURCE(102)), nullptr);
  EXPECT_EQ(layer::FindResource(ResourceType::Dialog, "MODE"), nullptr);
  // A null name is answered with null like any other miss.
  EXPECT_EQ(layer::FindResource(ResourceType::Dialog, nullptr), nullptr);
}

// ---- the banner bitmap ---------------------------------------------------------------------

TEST(Banner, Bitmap103IsA98By48SixteenColourPictureOfBlackLettersOnGreen) {
  const layer::Resource* r =
      layer::FindResource(layer::ResourceType::Bitmap, MAKEINTRESOURCE(IDB_LOGO));
  ASSERT_NE(r, nullptr);
  // A BMP starts with a 14-byte file header and a 40-byte info header. The fixed offsets read next
  // lie inside those 54 bytes.
  ASSERT_GE(r->size, 54u);
  EXPECT_EQ(r->data[28], 4) << "bits per pixel";
  EXPECT_EQ(r->data[30], 0) << "BI_RGB";
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(layer::DecodeBitmap(r->data, r->size, &width, &height, &pixels));
  EXPECT_EQ(width, 98);
  EXPECT_EQ(height, 48);
  // Drops the top byte of the pixel, so only the colour channels are compared.
  auto at = [&](int x, int y) { return pixels[y * width + x] & 0xFFFFFF; };
  int black = 0, green = 0;
  for (uint32_t p : pixels) {
    p &= 0xFFFFFF;
    if (p == 0) ++black;
    // Green means a middle byte of at least 0x80 with the other two at 0, which holds whichever of
    // red and blue comes first.
    if ((p >> 8 & 0xFF) >= 0x80 && (p >> 16) == 0 && (p & 0xFF) == 0) ++green;
  }
  // 98 x 48 gives 4704 pixels. A single pixel of a third colour makes the sum fall short.
  EXPECT_EQ(black + green, width * height) << "only black and green";
  EXPECT_GT(green, black);
  // At least a fifth, more than 940 pixels, must be black, so an almost empty picture fails.
  EXPECT_GT(black, width * height / 5);
  // Rows run top-down: the L's stem at the left, its foot at the bottom, ground above the letters.
  EXPECT_EQ(at(7, 12), 0u);
  EXPECT_EQ(at(20, 36), 0u);
  // A point right of the stem and above the foot, where a mirrored or upside-down picture would be
  // likely to show.
  EXPECT_NE(at(20, 20), 0u);
  EXPECT_NE(at(49, 4), 0u);
}

TEST(Banner, MalformedBitmapsAreRefused) {
  const layer::Resource* r =
      layer::FindResource(layer::ResourceType::Bitmap, MAKEINTRESOURCE(IDB_LOGO));
  ASSERT_NE(r, nullptr);
  // A private copy of the resource bytes, since the cases need to alter them.
  std::vector<unsigned char> good(r->data, r->data + r->size);
  struct Case {
    const char* what;
    size_t offset;  // byte to change, or the new length when value < 0
    int value;
  };
  // The last case sets the second byte of the little-endian data offset, which makes it at least
  // 0x7F00, or 32512. The pixel rows take only 2496 bytes: 52 per row after padding, times 48.
  const Case cases[] = {
      {"truncated image", good.size() - 1, -1},
      {"truncated header", 40, -1},
      {"not a BMP", 0, 'X'},
      {"run-length compressed", 30, 2},
      {"16 bits per pixel", 28, 16},
      {"zero width", 18, 0},
      {"data offset past the end", 11, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the intact picture again, so one case's damage does not leak into the next.
    std::vector<unsigned char> bad = good;
    if (c.value < 0)
      bad.resize(c.offset);
    else
      bad[c.offset] = static_cast<unsigned char>(c.value);
    // The width is a four-byte field at offset 18, so all four bytes have to be 0 for a zero
    // width.
    if (std::strcmp(c.what, "zero width") == 0) bad[19] = bad[20] = bad[21] = 0;
    // Values that no decoded picture has; a width still at -1 afterwards shows that a refused
    // bitmap left it untouched.
    int width = -1, height = -1;
    std::vector<uint32_t> pixels;
    EXPECT_FALSE(layer::DecodeBitmap(bad.data(), bad.size(), &width, &height, &pixels));
    EXPECT_EQ(width, -1);
  }
}

}  // namespace
