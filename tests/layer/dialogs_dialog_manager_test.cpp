// The dialog manager and the program's resources: the compiled resource files and the dialog
// templates in them, read as the layer's dialog manager reads them, the banner bitmap, and the
// display-mode dialog run for real on the virtual display, driven with real X input through
// xdotool.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs/dialog.h"
#include "platform/process/layer.h"
#include "resources/resource.h"
#include "support/input_ready.h"
#include "support/wait.h"
#include "support/xvfb.h"

namespace {

// ---- the compiled resources --------------------------------------------------------------

// The program's own module, which holds the program's resources.
const HMODULE kProgram = GetModuleHandleA(nullptr);

struct ExpectedControl {
  int id;
  const char* className;
  const char* text;
  int x, y, width, height;
  DWORD kind;  // the low four style bits: the button or static type
  bool tabStop, group;
};

// The display-mode dialog as the program's design lays it out, in template order.
const ExpectedControl kModeDialog[] = {
    {IDCANCEL, "Button", "Cancel", 8, 139, 46, 12, BS_DEFPUSHBUTTON, true, true},
    {IDC_RUN, "Button", "Run", 66, 139, 46, 12, BS_DEFPUSHBUTTON, true, false},
    {IDC_STATIC, "Static", "#103", 0, 0, 119, 43, SS_BITMAP, false, true},
    {IDC_RES_GROUP, "Button", "Resolution", 6, 49, 56, 85, BS_GROUPBOX, false, false},
    {IDC_RES_640, "Button", "640x480", 10, 60, 49, 15, BS_AUTORADIOBUTTON, false, true},
    {IDC_RES_800, "Button", "800x600", 10, 74, 49, 15, BS_AUTORADIOBUTTON, false, false},
    {IDC_RES_1024, "Button", "1024x768", 10, 88, 49, 15, BS_AUTORADIOBUTTON, false, false},
    {IDC_RES_1280, "Button", "1280x1024", 10, 102, 49, 15, BS_AUTORADIOBUTTON, false, false},
    {IDC_RES_1600, "Button", "1600x1200", 10, 116, 49, 15, BS_AUTORADIOBUTTON, false, false},
    {IDC_DEPTH_GROUP, "Button", "Depth", 63, 49, 52, 43, BS_GROUPBOX, false, true},
    {IDC_DEPTH_16, "Button", "16 bpp", 67, 60, 47, 13, BS_AUTORADIOBUTTON, false, true},
    {IDC_DEPTH_32, "Button", "32 bpp", 67, 74, 47, 13, BS_AUTORADIOBUTTON, false, false},
    {IDC_FULLSCREEN, "Button", "Fullscreen", 65, 102, 45, 21, BS_AUTOCHECKBOX, true, true},
};

// Class names are compared as Windows compares them, without regard to case; the resource
// compiler writes a class given by name in capitals.
bool SameClass(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

TEST(CompiledResources, Dialog101IsTheCaptionlessModalFrameDialogInVerdana8) {
  const layer::Resource* r =
      layer::FindResource(kProgram, layer::ResourceType::Dialog, MAKEINTRESOURCE(IDD_MODE_DIALOG));
  ASSERT_NE(r, nullptr);
  // The extended form: version 1, then the signature 0xFFFF.
  ASSERT_GE(r->size, 4u);
  EXPECT_EQ(r->data[0] | r->data[1] << 8, 1);
  EXPECT_EQ(r->data[2] | r->data[3] << 8, 0xFFFF);
  const layer::DialogTemplate& d = r->dialog;
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.width, 119);
  EXPECT_EQ(d.height, 159);
  EXPECT_EQ(d.style, WS_POPUP | DS_MODALFRAME | DS_SETFONT);
  EXPECT_EQ(d.exStyle, 0u);
  EXPECT_EQ(d.caption, "");
  EXPECT_EQ(d.menu, "");
  EXPECT_EQ(d.className, "");
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(d.faceName, "Verdana");
  EXPECT_EQ(d.weight, 0);
  EXPECT_FALSE(d.italic);
}

TEST(CompiledResources, Dialog101HoldsTheThirteenControlsInTemplateOrder) {
  const layer::Resource* r = layer::FindResource(kProgram, layer::ResourceType::Dialog, "#101");
  ASSERT_NE(r, nullptr);
  const auto& controls = r->dialog.controls;
  ASSERT_EQ(controls.size(), std::size(kModeDialog));
  for (size_t i = 0; i < controls.size(); ++i) {
    const layer::DialogControl& c = controls[i];
    const ExpectedControl& e = kModeDialog[i];
    SCOPED_TRACE("control " + std::to_string(i) + " \"" + e.text + "\"");
    EXPECT_EQ(c.id, e.id);
    EXPECT_TRUE(SameClass(c.className, e.className)) << c.className;
    EXPECT_EQ(c.text, e.text);
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.width, e.width);
    EXPECT_EQ(c.height, e.height);
    EXPECT_EQ(c.style & 0xF, e.kind);
    EXPECT_EQ((c.style & WS_TABSTOP) != 0, e.tabStop);
    EXPECT_EQ((c.style & WS_GROUP) != 0, e.group);
    EXPECT_TRUE(c.style & WS_CHILD);
    EXPECT_TRUE(c.style & WS_VISIBLE);
    EXPECT_EQ(c.exStyle, 0u);
    bool isButton = std::strcmp(e.className, "Button") == 0;
    bool flat = e.kind == BS_AUTORADIOBUTTON || e.kind == BS_AUTOCHECKBOX;
    if (isButton) {
      EXPECT_EQ((c.style & BS_FLAT) != 0, flat);
    }
  }
  EXPECT_EQ(controls[2].textOrdinal, IDB_LOGO);
  EXPECT_TRUE(controls[2].style & SS_CENTERIMAGE);
  EXPECT_EQ(controls[0].textOrdinal, -1);
}

TEST(CompiledResources, ResourcesAreFoundByTypeAndId) {
  using layer::ResourceType;
  EXPECT_NE(layer::FindResource(kProgram, ResourceType::Dialog, MAKEINTRESOURCE(101)), nullptr);
  EXPECT_NE(layer::FindResource(kProgram, ResourceType::Bitmap, MAKEINTRESOURCE(103)), nullptr);
  EXPECT_EQ(layer::FindResource(kProgram, ResourceType::Bitmap, MAKEINTRESOURCE(101)), nullptr);
  EXPECT_EQ(layer::FindResource(kProgram, ResourceType::Dialog, MAKEINTRESOURCE(103)), nullptr);
  EXPECT_EQ(layer::FindResource(kProgram, ResourceType::Dialog, MAKEINTRESOURCE(102)), nullptr);
  EXPECT_EQ(layer::FindResource(kProgram, ResourceType::Dialog, "MODE"), nullptr);
  EXPECT_EQ(layer::FindResource(kProgram, ResourceType::Dialog, nullptr), nullptr);
}

// The resources are the module's: the program's module (GetModuleHandleA(NULL), WinMain's
// instance) finds them, and so does a null handle, which the layer takes for that module; a handle
// that is no module finds nothing, and its stock icon and cursor calls fail too.
TEST(CompiledResources, TheProgramsModuleFindsItsResourcesAndAHandleThatIsNoModuleNone) {
  int local = 0;
  const struct {
    const char* what;
    HMODULE module;
    bool found;
  } cases[] = {
      {"the program's module", kProgram, true},
      {"a null handle", nullptr, true},
      {"an address that is no module", reinterpret_cast<HMODULE>(&local), false},
      {"a window's number", reinterpret_cast<HMODULE>(uintptr_t{0x4}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(layer::IsModule(c.module), c.found);
    EXPECT_EQ(layer::FindResource(c.module, layer::ResourceType::Dialog,
                                  MAKEINTRESOURCE(IDD_MODE_DIALOG)) != nullptr,
              c.found);
    EXPECT_EQ(layer::FindResource(c.module, layer::ResourceType::Bitmap,
                                  MAKEINTRESOURCE(IDB_LOGO)) != nullptr,
              c.found);
    if (!c.found) {
      EXPECT_EQ(LoadIconA(c.module, IDI_WINLOGO), nullptr);
      EXPECT_EQ(LoadCursorA(c.module, IDC_ARROW), nullptr);
    }
  }
  // Stock icons and cursors come with a null instance; the program's icon from its module, which
  // holds no cursor and no other icon.
  EXPECT_NE(LoadIconA(nullptr, IDI_WINLOGO), nullptr);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  EXPECT_NE(LoadIconA(kProgram, MAKEINTRESOURCE(IDI_PROGRAM)), nullptr);
  EXPECT_EQ(LoadIconA(kProgram, MAKEINTRESOURCE(IDI_PROGRAM + 1)), nullptr);
  EXPECT_EQ(LoadIconA(kProgram, IDI_WINLOGO), nullptr);
  EXPECT_EQ(LoadCursorA(kProgram, IDC_ARROW), nullptr);
}

INT_PTR CALLBACK EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) EndDialog(dialog, 7);
  return FALSE;
}

// A dialog asked of a handle that is no module has no template: DialogBoxParamA fails with -1
// before any window exists, and the trace says why.
TEST(CompiledResourcesDeathTest, DialogBoxOfAHandleThatIsNoModuleFailsWithTheReasonInTheTrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("CRS_TRACE", "1", 1);
  EXPECT_EXIT(
      {
        static int local;
        INT_PTR result = DialogBoxParamA(reinterpret_cast<HINSTANCE>(&local),
                                         MAKEINTRESOURCE(IDD_MODE_DIALOG), nullptr, EndAtOnce, 0);
        std::exit(result == -1 && layer::AllWindows().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "trace: DialogBoxParamA: instance 0x[0-9a-f]+ is no module");
  unsetenv("CRS_TRACE");
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// tests/resources/test_dialogs.rc as the resource compiler compiled it: a plain template, a named
// extended one, a resource of a named type and an odd size, and a named bitmap.
class TestDialogs : public testing::Test {
 protected:
  void SetUp() override {
    bytes_ = ReadBytes(std::string(CRS_TEST_RESOURCES) + "/test_dialogs.res");
    ASSERT_FALSE(bytes_.empty()) << "test_dialogs.res was not built";
    ASSERT_TRUE(layer::ReadResourceFile("test_dialogs.res", bytes_.data(), bytes_.size(), &found_));
  }
  const layer::Resource* Find(layer::ResourceType type, int ordinal, const char* name) {
    for (const layer::Resource& r : found_)
      if (r.type == type && r.ordinal == ordinal && (ordinal >= 0 || r.name == name)) return &r;
    return nullptr;
  }
  std::vector<unsigned char> bytes_;
  std::vector<layer::Resource> found_;
};

TEST_F(TestDialogs, OnlyBitmapsAndDialogsAreTakenAndEntriesAfterAnOddSizeAreFound) {
  ASSERT_EQ(found_.size(), 3u);
  const layer::Resource* picture = Find(layer::ResourceType::Bitmap, -1, "PICTURE");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->size, 2600u) << "logo.bmp less its 14-byte file header";
  EXPECT_NE(Find(layer::ResourceType::Dialog, -1, "BANNER"), nullptr);
  EXPECT_NE(Find(layer::ResourceType::Dialog, 5, ""), nullptr);
}

TEST_F(TestDialogs, APlainTemplateReadsWithWordIdsAndTheStatementsDefaultStyles) {
  const layer::Resource* r = Find(layer::ResourceType::Dialog, 5, "");
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->data[2] | r->data[3] << 8, 0xFFFF) << "the plain form has no signature";
  const layer::DialogTemplate& d = r->dialog;
  EXPECT_EQ(d.style, WS_POPUP | WS_CAPTION | DS_SETFONT);
  EXPECT_EQ(d.x, 10);
  EXPECT_EQ(d.y, 20);
  EXPECT_EQ(d.width, 30);
  EXPECT_EQ(d.height, 40);
  EXPECT_EQ(d.caption, "Say \"hi\"");
  EXPECT_EQ(d.pointSize, 9);
  EXPECT_EQ(d.faceName, "Courier New");
  struct Expected {
    int id;
    const char* className;
    const char* text;
    DWORD style;
    int x, y, width, height;
  };
  const Expected expected[] = {
      {7, "Button", "A", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 1, 2, 3, 4},
      {8, "Button", "B", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, 5, 6, 7, 8},
      {-1, "Button", "C", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 1, 2, 3, 4},
      {9, "Static", "D", WS_CHILD | WS_VISIBLE | WS_GROUP, 1, 2, 3, 4},
      {10, "Button", "E", WS_CHILD | BS_AUTORADIOBUTTON, 1, 2, 3, 4},
      {11, "Static", "#42", WS_CHILD | WS_VISIBLE | SS_BITMAP, -1, -2, 3, 4},
  };
  ASSERT_EQ(d.controls.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const layer::DialogControl& c = d.controls[i];
    const Expected& e = expected[i];
    SCOPED_TRACE("control " + std::to_string(i));
    EXPECT_EQ(c.id, e.id);
    EXPECT_TRUE(SameClass(c.className, e.className)) << c.className;
    EXPECT_EQ(c.text, e.text);
    EXPECT_EQ(c.style, e.style);
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.width, e.width);
    EXPECT_EQ(c.height, e.height);
  }
  EXPECT_EQ(d.controls[5].textOrdinal, 42);
}

TEST_F(TestDialogs, ANamedExtendedTemplateReadsItsMenuClassFontAndDwordIds) {
  const layer::Resource* r = Find(layer::ResourceType::Dialog, -1, "BANNER");
  ASSERT_NE(r, nullptr);
  const layer::DialogTemplate& d = r->dialog;
  EXPECT_EQ(d.style, WS_POPUP | WS_BORDER | DS_SETFONT);
  EXPECT_EQ(d.exStyle, 0x8u);
  EXPECT_EQ(d.x, 5);
  EXPECT_EQ(d.width, 300);
  EXPECT_EQ(d.height, 400);
  EXPECT_EQ(d.menu, "#7");
  EXPECT_TRUE(SameClass(d.className, "Plain")) << d.className;
  EXPECT_EQ(d.caption, "");
  EXPECT_EQ(d.pointSize, 10);
  EXPECT_EQ(d.weight, 700);
  EXPECT_TRUE(d.italic);
  EXPECT_EQ(d.faceName, "Serif");
  ASSERT_EQ(d.controls.size(), 1u);
  const layer::DialogControl& c = d.controls[0];
  EXPECT_EQ(c.id, 70000);
  EXPECT_TRUE(SameClass(c.className, "MyClass")) << c.className;
  EXPECT_EQ(c.text, "");
  EXPECT_EQ(c.textOrdinal, -1);
  EXPECT_EQ(c.style, WS_CHILD | WS_VISIBLE | 0x1234);
  EXPECT_EQ(c.exStyle, 0x20u);
}

// The compiled file of the program's dialog and banner, as embedded, and where its entries are.
struct ModeDialogFile {
  std::vector<unsigned char> bytes;
  size_t dialogEntry = 0;  // the dialog's entry header
  size_t dialogData = 0;   // its template
  uint32_t dialogSize = 0;
};

uint32_t Dword(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void SetDword(std::vector<unsigned char>* b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

ModeDialogFile LoadModeDialogFile() {
  ModeDialogFile f;
  for (size_t i = 0; i < layer::kModuleResources.count; ++i) {
    const layer::EmbeddedFile& file = layer::kModuleResources.files[i];
    if (std::strcmp(file.name, "mode_dialog.res") == 0)
      f.bytes.assign(file.data, file.data + file.size);
  }
  // Entries: the empty one, then the bitmap, then the dialog, as the compiler orders them.
  size_t at = 32;
  while (!f.bytes.empty() && at + 12 <= f.bytes.size()) {
    uint32_t dataSize = Dword(f.bytes, at), headerSize = Dword(f.bytes, at + 4);
    if (Dword(f.bytes, at + 8) == 0x0005FFFF) {
      f.dialogEntry = at;
      f.dialogData = at + headerSize;
      f.dialogSize = dataSize;
      break;
    }
    at = (at + headerSize + dataSize + 3) & ~size_t{3};
  }
  return f;
}

// Each damaged copy of the file is read in a child process of its own with the trace on (the
// trace switch is read once a process), which must refuse it and say why.
TEST(CompiledResourcesDeathTest, DamagedResourceFilesAreRefusedWithTheReasonInTheTrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ModeDialogFile f = LoadModeDialogFile();
  ASSERT_FALSE(f.bytes.empty()) << "mode_dialog.res is not embedded";
  ASSERT_NE(f.dialogEntry, 0u) << "no dialog entry";
  {
    std::vector<layer::Resource> found;
    ASSERT_TRUE(layer::ReadResourceFile("mode_dialog.res", f.bytes.data(), f.bytes.size(), &found));
    EXPECT_EQ(found.size(), 2u);
  }
  const std::string size = std::to_string(f.bytes.size());
  const std::string entry = std::to_string(f.dialogEntry);
  struct Case {
    const char* what;
    std::function<void(std::vector<unsigned char>*)> damage;
    std::string reason;  // a regular expression
  };
  const Case cases[] = {
      {"not a compiled resource file", [](auto* b) { (*b)[4] = 0x24; },
       "mode_dialog.res: not a compiled resource file: it does not start with the empty entry"},
      {"cut short within the dialog's data", [](auto* b) { b->resize(b->size() - 100); },
       "entry 2, at byte " + entry + ": its " + std::to_string(f.dialogSize) +
           " bytes of data run past the end of the " + std::to_string(f.bytes.size() - 100) +
           "-byte file"},
      {"cut short within the first header", [](auto* b) { b->resize(32 + 16); },
       "entry 1, at byte 32: its header runs past the end of the 48-byte file"},
      {"a header size off the four-byte boundary",
       [&](auto* b) { SetDword(b, f.dialogEntry + 4, 34); },
       "entry 2, at byte " + entry + ": its header size 34 is not a multiple of four"},
      {"a header too small for its fields", [&](auto* b) { SetDword(b, f.dialogEntry + 4, 24); },
       "entry 2, at byte " + entry + ": its type, name and fields overrun its 24-byte header"},
      {"the template cut short within its items", [&](auto* b) { SetDword(b, f.dialogEntry, 300); },
       "mode_dialog.res: dialog 101: control [0-9]+ of 13, from byte [0-9]+, runs past the end "
       "of the 300-byte template"},
      {"the template cut short within its header", [&](auto* b) { SetDword(b, f.dialogEntry, 30); },
       "mode_dialog.res: dialog 101: the 30-byte template ends within its header"},
      {"an extended template of another version", [&](auto* b) { (*b)[f.dialogData] = 2; },
       "mode_dialog.res: dialog 101: an extended template of version 2, not 1"},
  };
  setenv("CRS_TRACE", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> bad = f.bytes;
    c.damage(&bad);
    EXPECT_EXIT(
        {
          std::vector<layer::Resource> found;
          bool read = layer::ReadResourceFile("mode_dialog.res", bad.data(), bad.size(), &found);
          std::exit(!read && found.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "trace: DialogBoxParamA: .*" + c.reason);
  }
  unsetenv("CRS_TRACE");
}

// ---- the banner bitmap ---------------------------------------------------------------------

TEST(Banner, Bitmap103IsA98By48SixteenColourPictureOfBlackLettersOnGreen) {
  const layer::Resource* r =
      layer::FindResource(kProgram, layer::ResourceType::Bitmap, MAKEINTRESOURCE(IDB_LOGO));
  ASSERT_NE(r, nullptr);
  // A DIB, without the file header: it starts with its 40-byte BITMAPINFOHEADER.
  ASSERT_GE(r->size, 40u);
  EXPECT_EQ(r->data[0], 40) << "header size";
  EXPECT_EQ(r->data[14], 4) << "bits per pixel";
  EXPECT_EQ(r->data[16], 0) << "BI_RGB";
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(layer::DecodeBitmap(r->data, r->size, &width, &height, &pixels));
  EXPECT_EQ(width, 98);
  EXPECT_EQ(height, 48);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
  auto at = [&](int x, int y) { return pixels[y * width + x] & 0xFFFFFF; };
  int black = 0, green = 0;
  for (uint32_t p : pixels) {
    p &= 0xFFFFFF;
    if (p == 0) ++black;
    if ((p >> 8 & 0xFF) >= 0x80 && (p >> 16) == 0 && (p & 0xFF) == 0) ++green;
  }
  EXPECT_EQ(black + green, width * height) << "only black and green";
  EXPECT_GT(green, black);
  EXPECT_GT(black, width * height / 5);
  // Rows run top-down: the L's stem at the left, its foot at the bottom, ground above the letters.
  EXPECT_EQ(at(7, 12), 0u);
  EXPECT_EQ(at(20, 36), 0u);
  EXPECT_NE(at(20, 20), 0u);
  EXPECT_NE(at(49, 4), 0u);
}

TEST(Banner, MalformedBitmapsAreRefused) {
  const layer::Resource* r =
      layer::FindResource(kProgram, layer::ResourceType::Bitmap, MAKEINTRESOURCE(IDB_LOGO));
  ASSERT_NE(r, nullptr);
  std::vector<unsigned char> good(r->data, r->data + r->size);
  struct Case {
    const char* what;
    size_t offset;  // byte to change, or the new length when value < 0
    int value;
  };
  const Case cases[] = {
      {"truncated image", good.size() - 1, -1},
      {"truncated header", 26, -1},
      {"no header", 0, -1},
      {"a header size of no DIB", 0, 8},
      {"a header size past the end", 1, 0x7F},
      {"zero width", 4, 0},
      {"3 bits per pixel", 14, 3},
      {"more colours than 4 bits have", 32, 17},
      {"a colour table past the end", 33, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> bad = good;
    if (c.value < 0)
      bad.resize(c.offset);
    else
      bad[c.offset] = static_cast<unsigned char>(c.value);
    if (std::strcmp(c.what, "zero width") == 0) bad[5] = bad[6] = bad[7] = 0;
    int width = -1, height = -1;
    std::vector<uint32_t> pixels;
    EXPECT_FALSE(layer::DecodeBitmap(bad.data(), bad.size(), &width, &height, &pixels));
    EXPECT_EQ(width, -1);
  }
}

// ---- the groups the arrow keys walk --------------------------------------------------------

// A template's controls in a short notation, one letter a control: P push button, R radio
// button, B group box, S static picture, C check box; then 'g' for WS_GROUP, 'h' for not visible,
// 'd' for disabled. "Pg R" is a push button starting a group, then a radio button.
std::unique_ptr<layer::dialog::Dialog> DialogOf(const std::string& controls) {
  using layer::dialog::Kind;
  auto d = std::make_unique<layer::dialog::Dialog>();
  size_t at = 0;
  while (at < controls.size()) {
    size_t end = controls.find(' ', at);
    if (end == std::string::npos) end = controls.size();
    std::string word = controls.substr(at, end - at);
    at = end + 1;
    layer::dialog::Control c;
    c.source.style = WS_CHILD | WS_VISIBLE;
    switch (word[0]) {
      case 'P': c.kind = Kind::PushButton; break;
      case 'R': c.kind = Kind::RadioButton; break;
      case 'B': c.kind = Kind::GroupBox; break;
      case 'S': c.kind = Kind::Picture; break;
      default: c.kind = Kind::CheckBox; break;
    }
    for (char flag : word.substr(1)) {
      if (flag == 'g') c.source.style |= WS_GROUP;
      if (flag == 'h') c.source.style &= ~static_cast<DWORD>(WS_VISIBLE);
      if (flag == 'd') c.source.style |= WS_DISABLED;
    }
    d->controls.push_back(c);
  }
  return d;
}

// The platform's rule: a group runs from a WS_GROUP control up to the one before the next,
// whatever the classes, wrapping over the template's end (the controls before the first
// WS_GROUP belong to the last group); only invisible and disabled controls are passed over.
TEST(DialogGroups, NextAndPreviousInGroupFollowThePlatformsRule) {
  // The display-mode dialog's controls in template order, before and after WS_GROUP was put
  // where each group must end.
  const char kBefore[] = "P P S B Rg R R R R B Rg R Cg";
  const char kMended[] = "Pg P Sg B Rg R R R R Bg Rg R Cg";
  struct Case {
    const char* controls;
    int from;
    int next, previous;
    const char* why;
  };
  const Case cases[] = {
      {kBefore, 8, 9, 7, "after 1600x1200: the Depth group box, in the group, takes the focus"},
      {kBefore, 4, 5, 9, "before 640x480: the group box that ends its group"},
      {kBefore, 0, 1, 12, "Cancel belongs to the last group, Fullscreen's, over the end"},
      {kBefore, 12, 0, 3, "and Fullscreen wraps to the controls before the first WS_GROUP"},
      {kBefore, 10, 11, 11, "16 bpp and 32 bpp"},
      {kMended, 0, 1, 1, "Cancel and Run are a group of their own"},
      {kMended, 1, 0, 0, "Run"},
      {kMended, 8, 4, 7, "1600x1200 wraps to 640x480"},
      {kMended, 4, 5, 8, "640x480 back to 1600x1200"},
      {kMended, 11, 10, 10, "32 bpp wraps to 16 bpp"},
      {kMended, 12, 12, 12, "Fullscreen is alone in its group"},
      {"P R R", 2, 0, 1, "no WS_GROUP at all: one group, the whole template"},
      {"Rg Rh Rd R", 0, 3, 3, "invisible and disabled controls are passed over"},
      {"Rg Rh Rd", 0, 0, 0, "nothing else to go to: the control itself"},
      {"Pg Sg B Rg", 2, 1, 1, "a static and a group box walk too, once they have the focus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.controls) + " from " + std::to_string(c.from) + ": " + c.why);
    auto d = DialogOf(c.controls);
    EXPECT_EQ(layer::dialog::NextInGroup(d.get(), c.from, 1), c.next);
    EXPECT_EQ(layer::dialog::NextInGroup(d.get(), c.from, -1), c.previous);
  }
}

// The groups themselves, which also say which radio buttons an automatic one clears.
TEST(DialogGroups, GroupsListTheirControlsFromTheOneThatStartsThem) {
  auto before = DialogOf("P P S B Rg R R R R B Rg R Cg");
  EXPECT_EQ(layer::dialog::GroupOf(before.get(), 1), (std::vector<int>{12, 0, 1, 2, 3}));
  EXPECT_EQ(layer::dialog::GroupOf(before.get(), 6), (std::vector<int>{4, 5, 6, 7, 8, 9}));
  auto mended = DialogOf("Pg P Sg B Rg R R R R Bg Rg R Cg");
  EXPECT_EQ(layer::dialog::GroupOf(mended.get(), 6), (std::vector<int>{4, 5, 6, 7, 8}));
  EXPECT_EQ(layer::dialog::GroupOf(mended.get(), 11), (std::vector<int>{10, 11}));
  EXPECT_TRUE(layer::dialog::GroupOf(mended.get(), 13).empty());
}

// ---- the dialog on the display ------------------------------------------------------------

using testing_support::RunCapture;

// "Verdana" 8 point at 96 dots per inch is an 11-pixel em; the font mapper gives DejaVu Sans,
// whose Windows ascent and descent (1901 and 483 of 2048 units) make a 10 + 3 = 13-pixel cell
// and whose hinted alphabet "A..Za..z" is 351 pixels wide: 351 / 52 rounds to 7.
const int kBaseX = 7, kBaseY = 13;
const int kFrame = 3;  // the modal dialog frame around the client area

int X(int dlu) {
  return MulDiv(dlu, kBaseX, 4);
}
int Y(int dlu) {
  return MulDiv(dlu, kBaseY, 8);
}

const int kIds[] = {IDCANCEL,     IDC_RUN,      IDC_RES_640,  IDC_RES_800,  IDC_RES_1024,
                    IDC_RES_1280, IDC_RES_1600, IDC_DEPTH_16, IDC_DEPTH_32, IDC_FULLSCREEN};

struct Command {
  int id;
  int notification;
  bool fromThatControl;         // lParam is the handle GetDlgItem gives for the id
  int focusId;                  // the control that had the focus (0: none)
  std::map<int, UINT> checked;  // IsDlgButtonChecked of every button
};

// What the dialog procedure saw. The procedure runs on the main thread inside DialogBoxParamA;
// the driver thread reads this under the lock while it plays the user.
struct Session {
  // Recursive: the procedure may be called again from inside a layer call it makes.
  std::recursive_mutex lock;
  std::condition_variable_any changed;
  bool painted = false;          // the modal loop is running and the window is on screen
  RECT dialog{};                 // screen rectangle after centring
  RECT client{};                 // the dialog's client rectangle
  std::map<int, RECT> controls;  // screen rectangles by id
  HWND initFocus = nullptr;      // WM_INITDIALOG's wParam
  LPARAM initParam = 0;
  std::vector<Command> commands;
  std::vector<UINT> messages;     // every message, in order
  size_t endAfter = 0;            // EndDialog(555) once this many commands came (0: never)
  bool quitOnCancel = false;      // IDCANCEL posts a quit request, as the program's does
  bool closeHandled = false;      // the procedure answers WM_CLOSE itself
  bool postCloseAtStart = false;  // WM_INITDIALOG posts WM_CLOSE to the dialog
  bool postQuitAtStart = false;   // WM_INITDIALOG posts WM_USER, then a quit request
  bool endAtStart = false;        // WM_INITDIALOG ends the dialog at once
  bool abandon = false;           // the driver gave up: end at the next message
  int focusAfter = 0;             // a command from this control is answered with SetFocus on
  int focusTo = 0;                // this one, as a dialog procedure may move the focus itself
};

Session* session = nullptr;

std::map<int, UINT> CheckedStates(HWND dialog) {
  std::map<int, UINT> states;
  for (int id : kIds) states[id] = IsDlgButtonChecked(dialog, id);
  return states;
}

INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Session& s = *session;
  std::unique_lock<std::recursive_mutex> hold(s.lock);
  s.messages.push_back(message);
  if (s.abandon) EndDialog(dialog, -2);
  switch (message) {
    case WM_INITDIALOG: {
      s.initFocus = reinterpret_cast<HWND>(wParam);
      s.initParam = lParam;
      // Centred as the program's dialog procedure centres it.
      RECT r;
      GetWindowRect(dialog, &r);
      SetWindowPos(dialog, nullptr, GetSystemMetrics(SM_CXSCREEN) / 2 - r.right / 2,
                   GetSystemMetrics(SM_CYSCREEN) / 2 - r.bottom / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
      GetWindowRect(dialog, &s.dialog);
      GetClientRect(dialog, &s.client);
      for (int id : kIds) GetWindowRect(GetDlgItem(dialog, id), &s.controls[id]);
      CheckRadioButton(dialog, IDC_RES_640, IDC_RES_1600, IDC_RES_800);
      CheckRadioButton(dialog, IDC_DEPTH_16, IDC_DEPTH_32, IDC_DEPTH_16);
      if (s.postCloseAtStart) PostMessageA(dialog, WM_CLOSE, 0, 0);
      if (s.postQuitAtStart) {
        PostMessageA(dialog, WM_USER, 0, 0);
        PostQuitMessage(9);
      }
      if (s.endAtStart) EndDialog(dialog, 31);
      return TRUE;
    }
    case WM_PAINT:
      s.painted = true;
      s.changed.notify_all();
      return FALSE;
    case WM_CLOSE:
      return s.closeHandled ? TRUE : FALSE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      HWND focus = GetFocus();
      int focusId = 0;
      for (int candidate : kIds)
        if (focus && GetDlgItem(dialog, candidate) == focus) focusId = candidate;
      s.commands.push_back({id, HIWORD(wParam),
                            reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, id), focusId,
                            CheckedStates(dialog)});
      s.changed.notify_all();
      if (s.focusAfter && id == s.focusAfter) SetFocus(GetDlgItem(dialog, s.focusTo));
      if (s.quitOnCancel && id == IDCANCEL) PostQuitMessage(0);
      if (s.endAfter && s.commands.size() == s.endAfter) EndDialog(dialog, 555);
      return TRUE;
    }
  }
  return FALSE;
}

int XwininfoField(const std::string& info, const std::string& field) {
  size_t at = info.find(field);
  if (at == std::string::npos) return -1;
  return std::atoi(info.c_str() + at + field.size());
}

// Plays the user from a second thread while the main thread runs the modal loop.
class Driver {
 public:
  explicit Driver(Session* s) : s_(s) {}

  // The dialog can take input: its loop is running (it painted), and its window is viewable and
  // holds the keyboard focus. Returns its X window id ("" if it never got there).
  std::string WaitForDialog() {
    if (!WaitFor([&] { return s_->painted; })) return "";
    // Asked again until it answers: a search dies of an X error when a window goes meanwhile.
    std::string id;
    testing_support::WaitUntil(
        [&] {
          id = RunCapture(
              "timeout 10 xdotool search --onlyvisible --classname '^catmull-rom-spline$' "
              "2>/dev/null | "
              "head -n1");
          while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
          return !id.empty();
        },
        20);
    std::string why;
    if (id.empty() || !testing_support::WaitForInput(id, 20, false, "", &why)) {
      ADD_FAILURE() << "the dialog cannot take input: " << (id.empty() ? "no window" : why);
      return "";
    }
    return id;
  }

  bool WaitForCommands(size_t count) {
    return WaitFor([&] { return s_->commands.size() >= count; });
  }

  RECT Control(int id) {
    std::lock_guard<std::recursive_mutex> hold(s_->lock);
    return s_->controls[id];
  }

  // A point of a control, as fractions of its width and height.
  std::string At(int id, double fx = 0.5, double fy = 0.5) {
    RECT r = Control(id);
    int x = r.left + static_cast<int>((r.right - r.left) * fx);
    int y = r.top + static_cast<int>((r.bottom - r.top) * fy);
    return std::to_string(x) + " " + std::to_string(y);
  }

  void Click(int id, double fx = 0.5, double fy = 0.5) {
    RunCapture("xdotool mousemove " + At(id, fx, fy) + " click 1");
  }

  // The dialog procedure ends the dialog at the next message it sees; a mouse move makes one.
  void GiveUp() {
    {
      std::lock_guard<std::recursive_mutex> hold(s_->lock);
      s_->abandon = true;
    }
    RECT r = s_->dialog;
    RunCapture("xdotool mousemove " + std::to_string(r.left + 4) + " " +
               std::to_string(r.top + 100) + " mousemove_relative 1 1");
  }

 private:
  template <typename Ready>
  bool WaitFor(Ready ready) {
    std::unique_lock<std::recursive_mutex> hold(s_->lock);
    // A guard against a hang, not a measurement: a working dialog answers within milliseconds.
    return s_->changed.wait_for(hold, std::chrono::seconds(30), ready);
  }
  Session* s_;
};

class DialogOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the tests need an X display";
    session = &s;
  }
  void TearDown() override {
    if (driver.joinable()) driver.join();
    session = nullptr;
  }

  // Runs the dialog while `play` drives it from another thread; returns DialogBoxParamA's result.
  template <typename Play>
  INT_PTR Run(Play play, LPARAM parameter = 0) {
    driver = std::thread([this, play] {
      Driver d(&s);
      play(d);
    });
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(IDD_MODE_DIALOG),
                                     nullptr, TestDialogProc, parameter);
    driver.join();
    return result;
  }

  Session s;
  std::thread driver;
};

TEST_F(DialogOnDisplay, GeometryIsTheTemplateInDialogUnitsOfTheVerdanaFace) {
  layer::FaceFile face;
  ASSERT_TRUE(layer::MatchFace("Verdana", 11, FW_NORMAL, false, &face));
  ASSERT_EQ(face.family, "DejaVu Sans") << "the base units below are those of DejaVu Sans";
  std::string info;
  s.endAfter = 1;
  INT_PTR result = Run([&](Driver& d) {
    std::string window = d.WaitForDialog();
    if (window.empty()) return d.GiveUp();
    info = RunCapture("xwininfo -id " + window);
    RunCapture("xdotool key Escape");
    if (!d.WaitForCommands(1)) d.GiveUp();
  });
  EXPECT_EQ(result, 555);

  // The outer size: the client area of 119 x 159 dialog units inside the dialog frame.
  const int width = X(119) + 2 * kFrame, height = Y(159) + 2 * kFrame;
  EXPECT_EQ(width, 214);
  EXPECT_EQ(height, 264);
  EXPECT_EQ(s.dialog.right - s.dialog.left, width);
  EXPECT_EQ(s.dialog.bottom - s.dialog.top, height);
  // The client area is what lies inside the frame.
  EXPECT_EQ(s.client.left, 0);
  EXPECT_EQ(s.client.top, 0);
  EXPECT_EQ(s.client.right, X(119));
  EXPECT_EQ(s.client.bottom, Y(159));
  EXPECT_EQ(XwininfoField(info, "Width:"), width) << info;
  EXPECT_EQ(XwininfoField(info, "Height:"), height) << info;
  // Centred on the 1280 x 1024 screen by the procedure, and really there.
  EXPECT_EQ(s.dialog.left, 1280 / 2 - width / 2);
  EXPECT_EQ(s.dialog.top, 1024 / 2 - height / 2);
  EXPECT_EQ(XwininfoField(info, "Absolute upper-left X:"), s.dialog.left) << info;
  EXPECT_EQ(XwininfoField(info, "Absolute upper-left Y:"), s.dialog.top) << info;

  // Controls at their template rectangles, converted with the base units, inside the frame.
  struct Case {
    int id, x, y, cx, cy;
  };
  const Case cases[] = {{IDCANCEL, 8, 139, 46, 12},
                        {IDC_RUN, 66, 139, 46, 12},
                        {IDC_RES_1600, 10, 116, 49, 15},
                        {IDC_DEPTH_32, 67, 74, 47, 13},
                        {IDC_FULLSCREEN, 65, 102, 45, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const RECT& r = s.controls[c.id];
    EXPECT_EQ(r.left - s.dialog.left, kFrame + X(c.x));
    EXPECT_EQ(r.top - s.dialog.top, kFrame + Y(c.y));
    EXPECT_EQ(r.right - r.left, X(c.cx));
    EXPECT_EQ(r.bottom - r.top, Y(c.cy));
  }
  const RECT& cancel = s.controls[IDCANCEL];
  EXPECT_EQ(cancel.left - s.dialog.left, 3 + 14);
  EXPECT_EQ(cancel.top - s.dialog.top, 3 + 226);
  EXPECT_EQ(cancel.right - cancel.left, 81);
  EXPECT_EQ(cancel.bottom - cancel.top, 20);
}

// Without any font for the template's face (a fontconfig setup that lists no fonts) the dialog
// still comes up, in the system font's base units of 8 x 16, and the keyboard still works it.
TEST_F(DialogOnDisplay, WithoutAnyFontTheDialogStillComesUpAndWorks) {
  std::string config = testing::TempDir() + "no-fonts-" + std::to_string(getpid()) + ".conf";
  FILE* file = std::fopen(config.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n", file);
  std::fclose(file);
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  layer::FaceFile face;
  bool found = layer::MatchFace("Verdana", 11, FW_NORMAL, false, &face);
  std::remove(config.c_str());
  if (found) GTEST_SKIP() << "fonts were found before: run it in a process of its own";
  s.endAfter = 1;
  INT_PTR result = Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    RunCapture("xdotool key --delay 20 Tab Return");
    if (!d.WaitForCommands(1)) d.GiveUp();
  });
  EXPECT_EQ(result, 555);
  ASSERT_EQ(s.commands.size(), 1u);
  EXPECT_EQ(s.commands[0].id, IDC_RUN);
  EXPECT_EQ(s.dialog.right - s.dialog.left, 119 * 8 / 4 + 2 * kFrame);
  EXPECT_EQ(s.dialog.bottom - s.dialog.top, 159 * 16 / 8 + 2 * kFrame);
}

// The screen as 8-bit RGB, read with xwd.
struct Screenshot {
  int width = 0, height = 0;
  std::string rgb;
  uint32_t At(int x, int y) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(rgb.data()) +
                             3 * (static_cast<size_t>(y) * width + x);
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
};

Screenshot TakeScreenshot() {
  Screenshot shot;
  std::string ppm = RunCapture("xwd -root -silent | /usr/bin/convert xwd:- -depth 8 ppm:-");
  // The header: "P6", width, height and the largest value, each possibly after # comments.
  size_t at = 0;
  auto field = [&]() {
    for (;;) {
      while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
      if (at < ppm.size() && ppm[at] == '#') {
        at = ppm.find('\n', at);
        if (at == std::string::npos) at = ppm.size();
        continue;
      }
      size_t start = at;
      while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
      return ppm.substr(start, at - start);
    }
  };
  if (field() != "P6") return shot;
  int width = std::atoi(field().c_str()), height = std::atoi(field().c_str());
  if (field() != "255") return shot;
  ++at;  // the single blank after the header
  if (ppm.size() < at + 3u * width * height) return shot;
  shot.width = width;
  shot.height = height;
  shot.rgb = ppm.substr(at);
  return shot;
}

TEST_F(DialogOnDisplay, BannerIsCentredInThePictureAndTheFrameIsDrawn) {
  Screenshot shot;
  s.endAfter = 1;
  Run([&](Driver& d) {
    std::string dialog = d.WaitForDialog();
    if (dialog.empty()) return d.GiveUp();
    shot = TakeScreenshot();
    // The README's picture of the dialog: CRS_KEEP_DIALOG_SCREENSHOT=docs/dialog.png.
    if (const char* keep = std::getenv("CRS_KEEP_DIALOG_SCREENSHOT"))
      RunCapture("xwd -id " + dialog + " -silent | /usr/bin/convert xwd:- png:'" + keep + "'");
    RunCapture("xdotool key Escape");
    if (!d.WaitForCommands(1)) d.GiveUp();
  });
  ASSERT_EQ(shot.width, 1280);
  // The picture control spans 119 x 43 units at the top; the 98 x 48 banner sits in its middle.
  int left = s.dialog.left + kFrame + (X(119) - 98) / 2;
  int top = s.dialog.top + kFrame + (Y(43) - 48) / 2;
  EXPECT_EQ(shot.At(left, top), 0x00FF00u) << "the banner's top-left corner";
  EXPECT_EQ(shot.At(left + 97, top + 47), 0x00FF00u) << "the banner's bottom-right corner";
  EXPECT_EQ(shot.At(left + 4, top + 24), 0x008000u) << "the green ground";
  EXPECT_EQ(shot.At(left + 7, top + 24), 0x000000u) << "the L's stem";
  // SS_CENTERIMAGE: the rest of the picture control has the colour of the banner's top-left
  // pixel, up to the control's edges and no further.
  int pictureLeft = s.dialog.left + kFrame, pictureTop = s.dialog.top + kFrame;
  int pictureRight = pictureLeft + X(119) - 1, pictureBottom = pictureTop + Y(43) - 1;
  for (auto [x, y] : {std::pair{pictureLeft, pictureTop},
                      {pictureRight, pictureTop},
                      {pictureLeft, pictureBottom},
                      {pictureRight, pictureBottom},
                      {left - 1, top + 24},
                      {left + 98, top + 24}})
    EXPECT_EQ(shot.At(x, y), 0x00FF00u) << "the picture control's rest at " << x << "," << y;
  EXPECT_NE(shot.At(pictureLeft, pictureBottom + 1), 0x00FF00u) << "below the control";
  // The frame: the dialog's edge differs both from the desktop and from the dialog's face.
  uint32_t edge = shot.At(s.dialog.left, s.dialog.top + 100);
  uint32_t face = shot.At(s.dialog.left + kFrame + 2, s.dialog.top + 100);
  EXPECT_NE(edge, shot.At(s.dialog.left - 1, s.dialog.top + 100));
  EXPECT_NE(edge, face);
}

TEST_F(DialogOnDisplay, MouseClicksCheckRadioButtonsClearTheirGroupAndToggleTheCheckBox) {
  s.endAfter = 6;
  INT_PTR result = Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    d.Click(IDC_RES_640);
    d.Click(IDC_RES_1600, 0.8);  // on its text
    d.Click(IDC_DEPTH_32, 0.1);  // on its circle
    d.Click(IDC_FULLSCREEN);
    d.Click(IDC_FULLSCREEN, 0.9, 0.2);
    d.Click(IDC_RUN);
    if (!d.WaitForCommands(6)) d.GiveUp();
  });
  EXPECT_EQ(result, 555);
  ASSERT_EQ(s.commands.size(), 6u);
  struct Expected {
    int id;
    int resolution;  // the checked resolution button
    int depth;
    UINT fullscreen;
  };
  const Expected expected[] = {
      {IDC_RES_640, IDC_RES_640, IDC_DEPTH_16, BST_UNCHECKED},
      {IDC_RES_1600, IDC_RES_1600, IDC_DEPTH_16, BST_UNCHECKED},
      {IDC_DEPTH_32, IDC_RES_1600, IDC_DEPTH_32, BST_UNCHECKED},
      {IDC_FULLSCREEN, IDC_RES_1600, IDC_DEPTH_32, BST_CHECKED},
      {IDC_FULLSCREEN, IDC_RES_1600, IDC_DEPTH_32, BST_UNCHECKED},
      {IDC_RUN, IDC_RES_1600, IDC_DEPTH_32, BST_UNCHECKED},
  };
  for (size_t i = 0; i < 6; ++i) {
    const Command& c = s.commands[i];
    SCOPED_TRACE("click " + std::to_string(i));
    EXPECT_EQ(c.id, expected[i].id);
    EXPECT_EQ(c.notification, BN_CLICKED);
    EXPECT_TRUE(c.fromThatControl);
    EXPECT_EQ(c.focusId, expected[i].id) << "a clicked button takes the focus";
    for (int id : {IDC_RES_640, IDC_RES_800, IDC_RES_1024, IDC_RES_1280, IDC_RES_1600})
      EXPECT_EQ(c.checked.at(id), id == expected[i].resolution ? BST_CHECKED : BST_UNCHECKED) << id;
    for (int id : {IDC_DEPTH_16, IDC_DEPTH_32})
      EXPECT_EQ(c.checked.at(id), id == expected[i].depth ? BST_CHECKED : BST_UNCHECKED) << id;
    EXPECT_EQ(c.checked.at(IDC_FULLSCREEN), expected[i].fullscreen);
  }
}

TEST_F(DialogOnDisplay, ReleasingTheMouseOutsideTheButtonCancelsTheClick) {
  s.endAfter = 1;
  Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    RECT dialog = s.dialog;
    std::string inside = std::to_string(dialog.left + 110) + " " + std::to_string(dialog.top + 200);
    std::string offDialog = std::to_string(dialog.left - 40) + " " + std::to_string(dialog.top);
    // Pressed on a button, released elsewhere on the dialog or off it: no click.
    RunCapture("xdotool mousemove " + d.At(IDC_RUN) + " mousedown 1 mousemove " + inside +
               " mouseup 1");
    RunCapture("xdotool mousemove " + d.At(IDC_FULLSCREEN) + " mousedown 1 mousemove " + offDialog +
               " mouseup 1");
    // Pressed elsewhere, released on a button: no click either.
    RunCapture("xdotool mousemove " + inside + " mousedown 1 mousemove " + d.At(IDC_RES_1024) +
               " mouseup 1");
    // Pressed, wandering off and back, released on the button: a click.
    RunCapture("xdotool mousemove " + d.At(IDC_DEPTH_32) + " mousedown 1 mousemove " + inside +
               " mousemove " + d.At(IDC_DEPTH_32, 0.7) + " mouseup 1");
    if (!d.WaitForCommands(1)) d.GiveUp();
  });
  ASSERT_EQ(s.commands.size(), 1u);
  EXPECT_EQ(s.commands[0].id, IDC_DEPTH_32);
  EXPECT_EQ(s.commands[0].checked.at(IDC_FULLSCREEN), BST_UNCHECKED);
  EXPECT_EQ(s.commands[0].checked.at(IDC_RES_800), BST_CHECKED);
  EXPECT_EQ(s.commands[0].checked.at(IDC_RES_1024), BST_UNCHECKED);
}

TEST_F(DialogOnDisplay, KeyboardMovesTheFocusAndPressesButtons) {
  struct Step {
    const char* keys;
    int id;       // the command it gives
    int focusId;  // where the focus is then
  };
  // Tab order: Cancel, Run, each radio group's checked button (800x600 and 16 bpp at first),
  // Fullscreen. Cancel and Run form the first group; arrow keys move between them, skipping the
  // picture and the group box that share it.
  const Step steps[] = {
      // The first tab stop has the focus, given without moving the default: Run, the template's
      // last default button, is what Enter presses.
      {"Return", IDC_RUN, IDCANCEL},
      {"Tab shift+Tab Return", IDCANCEL, IDCANCEL},   // navigation makes a push button the default
      {"Tab Return", IDC_RUN, IDC_RUN},               // the next tab stop
      {"Tab Return", IDC_RUN, IDC_RES_800},           // the checked radio button of a group
      {"Tab Return", IDC_RUN, IDC_DEPTH_16},          // and of the next
      {"Tab space", IDC_FULLSCREEN, IDC_FULLSCREEN},  // Space clicks the focused check box
      {"Tab space", IDCANCEL, IDCANCEL},              // Tab wraps to the first tab stop
      {"shift+Tab space", IDC_FULLSCREEN, IDC_FULLSCREEN},  // and Shift+Tab back
      {"shift+Tab Down", IDC_DEPTH_32, IDC_DEPTH_32},       // Down checks the next radio button
      {"Tab shift+Tab space", IDC_DEPTH_32, IDC_DEPTH_32},  // which is now its group's tab stop
      {"Tab Tab Tab Right Return", IDCANCEL, IDCANCEL},     // Right wraps within the group
      {"Left Return", IDC_RUN, IDC_RUN},
      {"Down Down Return", IDC_RUN, IDC_RUN},
      {"Escape", IDCANCEL, IDC_RUN},
  };
  const size_t count = std::size(steps);
  s.endAfter = count;
  INT_PTR result = Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    for (size_t i = 0; i < count; ++i) {
      RunCapture(std::string("xdotool key --delay 20 ") + steps[i].keys);
      if (!d.WaitForCommands(i + 1)) return d.GiveUp();
    }
  });
  EXPECT_EQ(result, 555);
  ASSERT_EQ(s.commands.size(), count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(steps[i].keys);
    EXPECT_EQ(s.commands[i].id, steps[i].id);
    EXPECT_EQ(s.commands[i].notification, BN_CLICKED);
    EXPECT_EQ(s.commands[i].focusId, steps[i].focusId);
  }
  EXPECT_EQ(s.commands[5].checked.at(IDC_FULLSCREEN), BST_CHECKED);
  EXPECT_EQ(s.commands[7].checked.at(IDC_FULLSCREEN), BST_UNCHECKED);
  EXPECT_EQ(s.commands[8].checked.at(IDC_DEPTH_16), BST_UNCHECKED);
  EXPECT_EQ(s.commands[8].checked.at(IDC_DEPTH_32), BST_CHECKED);
}

// How a push button looks on the screen: the default border (two pixels of the default colour)
// or the plain one, and the dotted focus rectangle inside it or not.
struct ButtonLook {
  bool isDefault;
  bool focused;
  bool operator==(const ButtonLook& o) const {
    return isDefault == o.isDefault && focused == o.focused;
  }
};

ButtonLook LookOf(const Screenshot& shot, const RECT& r) {
  const uint32_t defaultBorder = 0x0078D7;
  int middle = (r.top + r.bottom) / 2;
  ButtonLook look;
  look.isDefault =
      shot.At(r.left, middle) == defaultBorder && shot.At(r.left + 1, middle) == defaultBorder;
  // The focus rectangle's top line, three pixels in, sets every other pixel: one of two
  // neighbours is black.
  look.focused = shot.At(r.left + 3, r.top + 3) == 0 || shot.At(r.left + 4, r.top + 3) == 0;
  return look;
}

std::string Describe(const ButtonLook& look) {
  return std::string(look.isDefault ? "default" : "plain") + (look.focused ? ", focused" : "");
}

TEST_F(DialogOnDisplay, DefaultBorderIsOnThePushButtonNavigationFocusedElseOnTheTemplatesDefault) {
  struct Step {
    const char* keys;  // "" for the dialog as it comes up
    ButtonLook cancel, run;
  };
  // Both buttons are DEFPUSHBUTTONs in the template; Run, the later one, is the dialog's default.
  const Step steps[] = {
      {"", {false, true}, {true, false}},           // the first focus leaves the default alone
      {"Tab", {false, false}, {true, true}},        // the push button Tab focused
      {"shift+Tab", {true, true}, {false, false}},  // back on Cancel, by navigation
      {"Tab Tab", {false, false}, {true, false}},   // a radio button: Run again
  };
  std::vector<std::string> seen;
  s.endAfter = 1;
  Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    RECT cancel = d.Control(IDCANCEL), run = d.Control(IDC_RUN);
    for (const Step& step : steps) {
      if (*step.keys) RunCapture(std::string("xdotool key --delay 20 ") + step.keys);
      ButtonLook cancelLook{}, runLook{};
      // Each step's picture differs from the one before it, so the repaint is waited for.
      testing_support::WaitUntil(
          [&] {
            Screenshot shot = TakeScreenshot();
            if (shot.width == 0) return false;
            cancelLook = LookOf(shot, cancel);
            runLook = LookOf(shot, run);
            return cancelLook == step.cancel && runLook == step.run;
          },
          10);
      seen.push_back(std::string(step.keys) + ": Cancel " + Describe(cancelLook) + "; Run " +
                     Describe(runLook));
    }
    RunCapture("xdotool key Escape");
    if (!d.WaitForCommands(1)) d.GiveUp();
  });
  ASSERT_EQ(seen.size(), std::size(steps));
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(seen[i], std::string(steps[i].keys) + ": Cancel " + Describe(steps[i].cancel) +
                           "; Run " + Describe(steps[i].run));
}

// The focus moved by the dialog procedure's own SetFocus onto a push button the keyboard had made
// the default earlier: SetFocus moves no default, so the border and Enter stay with Run, the
// template's default, and not with the button that has the focus.
TEST_F(DialogOnDisplay, SetFocusOntoAButtonNavigatedToBeforeLeavesTheDefaultWithTheTemplates) {
  s.focusAfter = IDC_FULLSCREEN;
  s.focusTo = IDCANCEL;
  s.endAfter = 2;
  ButtonLook cancelLook{}, runLook{};
  const ButtonLook cancelExpected{false, true}, runExpected{true, false};
  Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    RECT cancel = d.Control(IDCANCEL), run = d.Control(IDC_RUN);
    // Run, then Cancel by navigation (Cancel the default), then the check box (neither), ticked:
    // the procedure then gives Cancel the focus.
    RunCapture("xdotool key --delay 20 Tab shift+Tab shift+Tab space");
    if (!d.WaitForCommands(1)) return d.GiveUp();
    testing_support::WaitUntil(
        [&] {
          Screenshot shot = TakeScreenshot();
          if (shot.width == 0) return false;
          cancelLook = LookOf(shot, cancel);
          runLook = LookOf(shot, run);
          return cancelLook == cancelExpected && runLook == runExpected;
        },
        10);
    RunCapture("xdotool key Return");
    if (!d.WaitForCommands(2)) d.GiveUp();
  });
  EXPECT_EQ(Describe(cancelLook), Describe(cancelExpected)) << "Cancel";
  EXPECT_EQ(Describe(runLook), Describe(runExpected)) << "Run";
  ASSERT_EQ(s.commands.size(), 2u);
  EXPECT_EQ(s.commands[0].id, IDC_FULLSCREEN);
  EXPECT_EQ(s.commands[1].focusId, IDCANCEL) << "the procedure's SetFocus took";
  EXPECT_EQ(s.commands[1].id, IDC_RUN) << "Enter presses the template's default";
}

TEST_F(DialogOnDisplay, ArrowKeysWalkARadioGroupClickingEachButton) {
  const int ids[] = {IDC_RES_1024, IDC_RES_1280, IDC_RES_1600, IDC_RES_640,
                     IDC_RES_1600, IDC_RES_1600, IDC_DEPTH_16};
  s.endAfter = std::size(ids);
  Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    d.Click(IDC_RES_1024);  // the focus goes to the radio button clicked
    if (!d.WaitForCommands(1)) return d.GiveUp();
    // Down twice, Down past the group's end (the Depth group box starts the next) to the first,
    // Up back to the last; Space on a radio button clicks it; Tab leaves the group for the next
    // tab stop, the Depth group's checked button.
    RunCapture("xdotool key --delay 20 Down Down Down Up space Tab space");
    if (!d.WaitForCommands(std::size(ids))) d.GiveUp();
  });
  ASSERT_EQ(s.commands.size(), std::size(ids));
  for (size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(i);
    const Command& c = s.commands[i];
    EXPECT_EQ(c.id, ids[i]);
    EXPECT_EQ(c.focusId, ids[i]);
    if (ids[i] == IDC_DEPTH_16) {
      EXPECT_EQ(c.checked.at(IDC_RES_1600), BST_CHECKED);
      continue;
    }
    for (int id : {IDC_RES_640, IDC_RES_800, IDC_RES_1024, IDC_RES_1280, IDC_RES_1600})
      EXPECT_EQ(c.checked.at(id), id == ids[i] ? BST_CHECKED : BST_UNCHECKED) << id;
    EXPECT_EQ(c.checked.at(IDC_DEPTH_16), BST_CHECKED) << "the other group is left alone";
  }
}

TEST_F(DialogOnDisplay, SpaceClicksOnKeyReleaseNotOnPress) {
  s.endAfter = 3;
  Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    d.Click(IDC_FULLSCREEN);  // focus on the check box, and checked
    if (!d.WaitForCommands(1)) return d.GiveUp();
    // Escape pressed while Space is held reaches the procedure before Space's click does.
    RunCapture("xdotool keydown space key Escape keyup space");
    if (!d.WaitForCommands(3)) d.GiveUp();
  });
  ASSERT_EQ(s.commands.size(), 3u);
  EXPECT_EQ(s.commands[1].id, IDCANCEL);
  EXPECT_EQ(s.commands[2].id, IDC_FULLSCREEN);
  EXPECT_EQ(s.commands[2].checked.at(IDC_FULLSCREEN), BST_UNCHECKED);
}

// Escape acts when it goes down: the Cancel command comes while the key is still held.
TEST_F(DialogOnDisplay, EscapeCancelsOnKeyPressNotOnRelease) {
  s.endAfter = 1;
  bool whileHeld = false;
  Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    RunCapture("xdotool keydown Escape");
    whileHeld = d.WaitForCommands(1);
    RunCapture("xdotool keyup Escape");
    if (!whileHeld && !d.WaitForCommands(1)) d.GiveUp();
  });
  EXPECT_TRUE(whileHeld) << "no command came while Escape was held";
  ASSERT_EQ(s.commands.size(), 1u);
  EXPECT_EQ(s.commands[0].id, IDCANCEL);
}

// Under a click-to-focus window manager the click that activates a window reaches it right
// behind the focus it brings: both come in one read of the connection. The click still counts.
TEST_F(DialogOnDisplay, AClickThatArrivesWithTheFocusStillClicks) {
  s.endAfter = 2;
  Run([&](Driver& d) {
    std::string dialog = d.WaitForDialog();
    if (dialog.empty()) return d.GiveUp();
    std::string root = RunCapture("xwininfo -root | awk '/Window id:/ {printf \"%s\", $4}'");
    for (int id : {IDC_FULLSCREEN, IDC_RUN}) {
      // The focus leaves the dialog, then comes back together with a click on a button.
      RunCapture("timeout 20 xdotool windowfocus --sync " + root + " windowfocus --sync " + dialog +
                 " mousemove " + d.At(id) + " click 1");
      if (!d.WaitForCommands(id == IDC_RUN ? 2 : 1)) return d.GiveUp();
    }
  });
  ASSERT_EQ(s.commands.size(), 2u) << "a click that came with the focus was dropped";
  EXPECT_EQ(s.commands[0].id, IDC_FULLSCREEN);
  EXPECT_EQ(s.commands[0].checked.at(IDC_FULLSCREEN), BST_CHECKED);
  EXPECT_EQ(s.commands[1].id, IDC_RUN);
}

TEST_F(DialogOnDisplay, CancelThatPostsAQuitRequestEndsTheLoopAndLeavesTheRequestQueued) {
  s.quitOnCancel = true;  // what the program's dialog procedure does on Cancel
  Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    RunCapture("xdotool key Escape");
  });
  ASSERT_EQ(s.commands.size(), 1u);
  EXPECT_EQ(s.commands[0].id, IDCANCEL);
  EXPECT_EQ(s.messages.back(), static_cast<UINT>(WM_DESTROY)) << "the dialog was destroyed";
  EXPECT_TRUE(layer::AllWindows().empty()) << "no window of the dialog is left";
  MSG msg;
  bool quit = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == WM_QUIT) {
      quit = true;
      EXPECT_EQ(msg.wParam, 0u);
    }
  EXPECT_TRUE(quit) << "the quit request is still queued for the caller's loop";
}

// ---- the modal loop without input ----------------------------------------------------------

TEST_F(DialogOnDisplay, QuitRequestEndsTheLoopAfterWhatWasPostedBeforeIt) {
  s.postQuitAtStart = true;
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(IDD_MODE_DIALOG),
                                   nullptr, TestDialogProc, 0);
  EXPECT_EQ(result, 0);
  std::vector<UINT> tail;
  for (UINT m : s.messages)
    if (m == WM_USER || m == WM_DESTROY) tail.push_back(m);
  EXPECT_EQ(tail, (std::vector<UINT>{WM_USER, WM_DESTROY}));
  EXPECT_TRUE(layer::AllWindows().empty());
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 9u);
}

TEST_F(DialogOnDisplay, EndDialogReturnsItsValueAndTheParameterReachesInitDialog) {
  s.endAtStart = true;
  INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(IDD_MODE_DIALOG),
                                   nullptr, TestDialogProc, 0x5EED);
  EXPECT_EQ(result, 31);
  EXPECT_EQ(s.initParam, 0x5EED);
  EXPECT_TRUE(layer::AllWindows().empty());
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "nothing is left queued";
}

TEST_F(DialogOnDisplay, CloseRequestBecomesCancelUnlessTheProcedureTakesIt) {
  for (bool handled : {false, true}) {
    SCOPED_TRACE(handled ? "procedure answers WM_CLOSE" : "default handling");
    s.commands.clear();
    s.messages.clear();
    s.painted = false;
    s.postCloseAtStart = true;
    s.closeHandled = handled;
    // Escape ends it either way; with default handling the close came first.
    s.endAfter = handled ? 1 : 2;
    Run([&](Driver& d) {
      if (d.WaitForDialog().empty()) return d.GiveUp();
      RunCapture("xdotool key Escape");
      if (!d.WaitForCommands(s.endAfter)) d.GiveUp();
    });
    std::vector<int> ids;
    for (const Command& c : s.commands) ids.push_back(c.id);
    const std::vector<int> expected(handled ? 1 : 2, IDCANCEL);
    EXPECT_EQ(ids, expected);
    ASSERT_FALSE(s.commands.empty());
    EXPECT_TRUE(s.commands[0].fromThatControl) << "from the Cancel button";
  }
}

TEST_F(DialogOnDisplay, InitDialogNamesTheFirstTabStopAndButtonCallsWork) {
  struct Probe {
    HWND first, run, picture, missing;
    UINT checkedBefore, checkedAfter, radioAfterCheckDlg, pushButton;
    char runText[8], cutText[3];
    int runLength, cutLength;
    LONG runStyle, cancelStyle, radioStyleBefore, radioStyleAfter, runId, missingStyle;
    BOOL checkMissing, checkPush, checkRange, notADialog;
  };
  static Probe probe;
  static HWND seenFocus;
  auto proc = [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message != WM_INITDIALOG) return FALSE;
    seenFocus = reinterpret_cast<HWND>(wParam);
    probe.first = GetDlgItem(dialog, IDCANCEL);
    probe.run = GetDlgItem(dialog, IDC_RUN);
    probe.picture = GetDlgItem(dialog, IDC_STATIC);
    probe.missing = GetDlgItem(dialog, 4242);
    probe.runLength = GetWindowTextA(probe.run, probe.runText, sizeof probe.runText);
    probe.cutLength = GetWindowTextA(probe.first, probe.cutText, sizeof probe.cutText);
    probe.runStyle = GetWindowLongA(probe.run, GWL_STYLE);
    probe.cancelStyle = GetWindowLongA(probe.first, GWL_STYLE);
    probe.runId = GetWindowLongA(probe.run, GWL_ID);
    probe.missingStyle = GetWindowLongA(probe.missing, GWL_STYLE);
    probe.radioStyleBefore = GetWindowLongA(GetDlgItem(dialog, IDC_RES_1280), GWL_STYLE);
    probe.checkedBefore = IsDlgButtonChecked(dialog, IDC_RES_1280);
    probe.checkRange = CheckRadioButton(dialog, IDC_RES_640, IDC_RES_1600, IDC_RES_1280);
    probe.checkedAfter = IsDlgButtonChecked(dialog, IDC_RES_1280);
    probe.radioStyleAfter = GetWindowLongA(GetDlgItem(dialog, IDC_RES_1280), GWL_STYLE);
    CheckDlgButton(dialog, IDC_RES_640, BST_CHECKED);  // sets one button, clears nothing else
    probe.radioAfterCheckDlg = IsDlgButtonChecked(dialog, IDC_RES_1280);
    probe.checkMissing = CheckDlgButton(dialog, 4242, BST_CHECKED);
    probe.checkPush = CheckDlgButton(dialog, IDC_RUN, BST_CHECKED);
    probe.pushButton = IsDlgButtonChecked(dialog, IDC_RUN);
    probe.notADialog = CheckRadioButton(probe.run, 1, 2, 1);
    EndDialog(dialog, 1);
    return TRUE;
  };
  ASSERT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(101), nullptr, proc, 0), 1);
  EXPECT_NE(probe.first, nullptr);
  EXPECT_EQ(seenFocus, probe.first) << "Cancel is the first tab stop";
  EXPECT_NE(probe.run, nullptr);
  EXPECT_NE(probe.picture, nullptr);
  EXPECT_EQ(probe.missing, nullptr);
  EXPECT_STREQ(probe.runText, "Run");
  EXPECT_EQ(probe.runLength, 3);
  EXPECT_STREQ(probe.cutText, "Ca") << "cut to the buffer, null-terminated";
  EXPECT_EQ(probe.cutLength, 2);
  EXPECT_EQ(probe.runStyle, LONG(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON));
  EXPECT_EQ(probe.cancelStyle, LONG(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP))
      << "the later DEFPUSHBUTTON left Cancel a plain push button";
  EXPECT_EQ(probe.runId, IDC_RUN);
  EXPECT_EQ(probe.missingStyle, 0);
  EXPECT_FALSE(probe.radioStyleBefore & WS_TABSTOP);
  EXPECT_TRUE(probe.radioStyleAfter & WS_TABSTOP) << "a checked radio button is a tab stop";
  EXPECT_EQ(probe.checkedBefore, static_cast<UINT>(BST_UNCHECKED));
  EXPECT_TRUE(probe.checkRange);
  EXPECT_EQ(probe.checkedAfter, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(probe.radioAfterCheckDlg, static_cast<UINT>(BST_CHECKED));
  EXPECT_FALSE(probe.checkMissing);
  EXPECT_FALSE(probe.checkPush) << "a push button has no check state";
  EXPECT_EQ(probe.pushButton, static_cast<UINT>(BST_UNCHECKED));
  EXPECT_FALSE(probe.notADialog);
  EXPECT_FALSE(EndDialog(probe.run, 0)) << "the dialog is gone";
}

TEST(DialogBox, MissingTemplateOrProcedureFails) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the tests need an X display";
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE(102), nullptr, TestDialogProc, 0), -1);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE(101), nullptr, nullptr, 0), -1);
  EXPECT_TRUE(layer::AllWindows().empty());
}

// ---- the dialog at the desktop's scale ----------------------------------------------------

// The dialog's measures at one scale of the desktop: the base units of DejaVu Sans (the Verdana
// stand-in) at the 8-point em of that many dots per inch, and the modal frame.
struct Scale {
  const char* resources;  // the display's X resources (RESOURCE_MANAGER); null: none at all
  int baseX, baseY, frame;
  int width, height;  // the outer size these give
};

// 96 dots per inch: an 11-pixel em (8 points, 10.67 pixels, rounded as MulDiv rounds), 7 x 13.
// 144: a 16-pixel em, 10 x 19, a frame of 4.5 rounded to 5. 192: 21.33 rounded to a 21-pixel em,
// 13 x 24, a frame of 6. The dialog units follow the font's own base units, so twice the dots per
// inch is not exactly twice the size: 399 x 489 at 192 for 214 x 264 at 96, as on the platform.
const Scale kUnscaled = {nullptr, 7, 13, 3, 214, 264};
const Scale kOneAndAHalf = {"Xft.dpi:\t144\n", 10, 19, 5, 308, 388};
const Scale kTwice = {"Xft.dpi:\t192\n", 13, 24, 6, 399, 489};

// A rectangle in dialog units on the screen, from the dialog's outer rectangle at that scale.
RECT OnScreen(const RECT& dialog, const Scale& scale, int x, int y, int cx, int cy) {
  RECT r;
  r.left = dialog.left + scale.frame + MulDiv(x, scale.baseX, 4);
  r.top = dialog.top + scale.frame + MulDiv(y, scale.baseY, 8);
  r.right = r.left + MulDiv(cx, scale.baseX, 4);
  r.bottom = r.top + MulDiv(cy, scale.baseY, 8);
  return r;
}

RECT OnScreen(const RECT& dialog, const Scale& scale, int id) {
  for (const ExpectedControl& c : kModeDialog)
    if (c.id == id) return OnScreen(dialog, scale, c.x, c.y, c.width, c.height);
  ADD_FAILURE() << "no control " << id;
  return RECT{};
}

class ScaledDialogOnDisplay : public DialogOnDisplay {
 protected:
  // The X resources as xrdb loads them for a session; none at all for null.
  void Resources(const char* resources) {
    if (!resources) {
      RunCapture("xrdb -remove");
      return;
    }
    std::string path = testing::TempDir() + "resources-" + std::to_string(getpid());
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(resources, file);
    std::fclose(file);
    RunCapture("xrdb -nocpp -load '" + path + "'");
    std::remove(path.c_str());
    ASSERT_NE(RunCapture("xrdb -query").find("Xft.dpi"), std::string::npos)
        << "xrdb did not set the resources";
  }
  // The next test in this process finds the display as it started.
  void TearDown() override {
    Resources(nullptr);
    DialogOnDisplay::TearDown();
  }
  // The session made ready for another dialog.
  void Again() {
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    s.commands.clear();
    s.messages.clear();
    s.controls.clear();
    s.painted = false;
  }
};

TEST_F(ScaledDialogOnDisplay, SizeAndPlacesFollowXftDpiFromTheFontsBaseUnits) {
  const Scale rows[] = {kUnscaled,
                        {"Xft.dpi:\t72\n", 7, 13, 3, 214, 264},  // never below the platform's 100 %
                        kOneAndAHalf,
                        kTwice};
  for (const Scale& row : rows) {
    SCOPED_TRACE(row.resources ? row.resources : "no X resources");
    Again();
    Resources(row.resources);
    std::string info;
    s.endAfter = 1;
    INT_PTR result = Run([&](Driver& d) {
      std::string window = d.WaitForDialog();
      if (window.empty()) return d.GiveUp();
      info = RunCapture("xwininfo -id " + window);
      RunCapture("xdotool key Escape");
      if (!d.WaitForCommands(1)) d.GiveUp();
    });
    EXPECT_EQ(result, 555);
    EXPECT_EQ(MulDiv(119, row.baseX, 4) + 2 * row.frame, row.width);
    EXPECT_EQ(MulDiv(159, row.baseY, 8) + 2 * row.frame, row.height);
    // What the program reads back is what the X server has: the dialog's pixels, centred on the
    // 1280 x 1024 screen by the procedure.
    EXPECT_EQ(s.dialog.right - s.dialog.left, row.width);
    EXPECT_EQ(s.dialog.bottom - s.dialog.top, row.height);
    EXPECT_EQ(XwininfoField(info, "Width:"), row.width) << info;
    EXPECT_EQ(XwininfoField(info, "Height:"), row.height) << info;
    EXPECT_EQ(s.dialog.left, 1280 / 2 - row.width / 2);
    EXPECT_EQ(s.dialog.top, 1024 / 2 - row.height / 2);
    EXPECT_EQ(XwininfoField(info, "Absolute upper-left X:"), s.dialog.left) << info;
    for (int id : kIds) {
      SCOPED_TRACE(id);
      RECT expected = OnScreen(s.dialog, row, id);
      const RECT& r = s.controls[id];
      EXPECT_EQ(r.left, expected.left);
      EXPECT_EQ(r.top, expected.top);
      EXPECT_EQ(r.right, expected.right);
      EXPECT_EQ(r.bottom, expected.bottom);
    }
  }
}

// The bounds of the text's ink (dark pixels) within a rectangle of the screen; false when none.
bool Ink(const Screenshot& shot, const RECT& r, RECT* ink) {
  bool any = false;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint32_t p = shot.At(x, y);
      if (((p >> 16) & 0xFF) > 0x60 || ((p >> 8) & 0xFF) > 0x60 || (p & 0xFF) > 0x60) continue;
      if (!any) *ink = RECT{x, y, x + 1, y + 1};
      ink->left = std::min<LONG>(ink->left, x);
      ink->top = std::min<LONG>(ink->top, y);
      ink->right = std::max<LONG>(ink->right, x + 1);
      ink->bottom = std::max<LONG>(ink->bottom, y + 1);
      any = true;
    }
  return any;
}

TEST_F(ScaledDialogOnDisplay, AtTwiceTheScaleTheLookIsScaledAndNoTextIsClipped) {
  Resources(kTwice.resources);
  Screenshot shot;
  s.endAfter = 1;
  Run([&](Driver& d) {
    std::string dialog = d.WaitForDialog();
    if (dialog.empty()) return d.GiveUp();
    shot = TakeScreenshot();
    if (const char* keep = std::getenv("CRS_KEEP_DIALOG_SCREENSHOT"))
      RunCapture("xwd -id " + dialog + " -silent | /usr/bin/convert xwd:- png:'" + keep + "'");
    RunCapture("xdotool key Escape");
    if (!d.WaitForCommands(1)) d.GiveUp();
  });
  ASSERT_EQ(shot.width, 1280);
  const RECT& dialog = s.dialog;
  ASSERT_EQ(dialog.right - dialog.left, kTwice.width);

  // The banner: bitmap 103 at twice its size, each of its pixels a 2 x 2 square, centred in the
  // picture control; the rest of the control its top-left colour.
  const layer::Resource* bitmap =
      layer::FindResource(kProgram, layer::ResourceType::Bitmap, MAKEINTRESOURCE(IDB_LOGO));
  ASSERT_NE(bitmap, nullptr);
  int bw = 0, bh = 0;
  std::vector<uint32_t> banner;
  ASSERT_TRUE(layer::DecodeBitmap(bitmap->data, bitmap->size, &bw, &bh, &banner));
  RECT picture = OnScreen(dialog, kTwice, 0, 0, 119, 43);
  int left = picture.left + (picture.right - picture.left - 2 * bw) / 2;
  int top = picture.top + (picture.bottom - picture.top - 2 * bh) / 2;
  int wrong = 0;
  for (int y = 0; y < 2 * bh; ++y)
    for (int x = 0; x < 2 * bw; ++x)
      if (shot.At(left + x, top + y) != (banner[(y / 2) * bw + x / 2] & 0xFFFFFF)) ++wrong;
  EXPECT_EQ(wrong, 0) << "pixels of the banner that are not bitmap 103 at twice its size";
  EXPECT_EQ(shot.At(left - 1, top + bh), 0x00FF00u);
  EXPECT_EQ(shot.At(picture.right - 1, picture.bottom - 1), 0x00FF00u);
  EXPECT_NE(shot.At(picture.left, picture.bottom), 0x00FF00u) << "below the control";

  // The frame, 6 pixels with a 2-pixel outer line; then the dialog's face.
  int middle = dialog.top + kTwice.height / 2;
  EXPECT_EQ(shot.At(dialog.left + 1, middle), 0x646464u);
  EXPECT_EQ(shot.At(dialog.left + 2, middle), 0xD8D8D8u);
  EXPECT_EQ(shot.At(dialog.left + 5, middle), 0xD8D8D8u);
  EXPECT_EQ(shot.At(dialog.left + 6, middle), 0xF0F0F0u);

  // Run, the default push button, wears a 4-pixel border at its scaled place.
  RECT run = OnScreen(dialog, kTwice, IDC_RUN);
  int runMiddle = (run.top + run.bottom) / 2;
  EXPECT_EQ(shot.At(run.left, runMiddle), 0x0078D7u);
  EXPECT_EQ(shot.At(run.left + 3, runMiddle), 0x0078D7u);
  EXPECT_NE(shot.At(run.left + 4, runMiddle), 0x0078D7u);
  EXPECT_NE(shot.At(run.left - 1, runMiddle), 0x0078D7u);

  // Every label's ink lies inside its control with room to spare: at its scaled place, after the
  // 26-pixel box and 8-pixel gap of a check box or radio button, inside a push button's focus
  // rectangle (6 pixels in), on a group box's top line.
  for (const ExpectedControl& c : kModeDialog) {
    if (c.kind == SS_BITMAP) continue;
    SCOPED_TRACE(c.text);
    RECT r = OnScreen(dialog, kTwice, c.x, c.y, c.width, c.height);
    RECT area = r;
    if (c.kind == BS_AUTORADIOBUTTON || c.kind == BS_AUTOCHECKBOX) {
      area.left += 26 + 8;
    } else if (c.kind == BS_GROUPBOX) {
      area.left += kTwice.baseX;
      area.bottom = area.top + kTwice.baseY;
    } else {
      area = RECT{r.left + 7, r.top + 7, r.right - 7, r.bottom - 7};
    }
    RECT ink{};
    ASSERT_TRUE(Ink(shot, area, &ink)) << "no text drawn";
    EXPECT_GT(ink.left, area.left);
    EXPECT_GT(ink.top, area.top);
    EXPECT_LT(ink.right, area.right) << "the text runs to its control's edge";
    EXPECT_LT(ink.bottom, area.bottom);
    // As tall as text of a 21-pixel em (an "x" alone is more than 8), so not a stray pixel.
    EXPECT_GE(ink.bottom - ink.top, 11);
  }
  // The check box: a 26-pixel square with a 2-pixel outline, centred on its control's height.
  RECT box = OnScreen(dialog, kTwice, IDC_FULLSCREEN);
  int boxTop = box.top + (box.bottom - box.top - 26) / 2;
  EXPECT_EQ(shot.At(box.left + 1, boxTop + 13), 0x333333u);
  EXPECT_EQ(shot.At(box.left + 2, boxTop + 13), 0xFFFFFFu);
  EXPECT_EQ(shot.At(box.left + 13, boxTop + 1), 0x333333u);
  EXPECT_EQ(shot.At(box.left + 25, boxTop + 13), 0x333333u);
  EXPECT_NE(shot.At(box.left + 26, boxTop + 13), 0x333333u);
}

TEST_F(ScaledDialogOnDisplay, AtTwiceTheScaleClicksAndKeysReachTheControlsTheyArePlayedOn) {
  Resources(kTwice.resources);
  // Points on the controls as the scaled template places them, each where the unscaled dialog's
  // control of the same place would not be: the far end of a label, the middle of a box.
  struct Click {
    int id;
    double fx, fy;  // within the control, as fractions
  };
  const Click clicks[] = {{IDC_RES_1600, 0.9, 0.5},
                          {IDC_DEPTH_32, 0.1, 0.5},
                          {IDC_FULLSCREEN, 0.15, 0.5},
                          {IDC_RES_640, 0.6, 0.2}};
  const size_t count = std::size(clicks) + 3;
  s.endAfter = count;
  INT_PTR result = Run([&](Driver& d) {
    if (d.WaitForDialog().empty()) return d.GiveUp();
    RECT dialog;
    {
      std::lock_guard<std::recursive_mutex> hold(s.lock);
      dialog = s.dialog;
    }
    size_t done = 0;
    for (const Click& c : clicks) {
      RECT r = OnScreen(dialog, kTwice, c.id);
      int x = r.left + static_cast<int>((r.right - r.left) * c.fx);
      int y = r.top + static_cast<int>((r.bottom - r.top) * c.fy);
      RunCapture("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
      if (!d.WaitForCommands(++done)) return d.GiveUp();
    }
    // From the clicked 640x480: Down checks 800x600, Tab goes on to the checked depth, Space
    // clicks it; Escape is Cancel.
    RunCapture("xdotool key --delay 20 Down Tab space Escape");
    if (!d.WaitForCommands(count)) d.GiveUp();
  });
  EXPECT_EQ(result, 555);
  ASSERT_EQ(s.commands.size(), count);
  const int ids[] = {IDC_RES_1600, IDC_DEPTH_32, IDC_FULLSCREEN, IDC_RES_640,
                     IDC_RES_800,  IDC_DEPTH_32, IDCANCEL};
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(s.commands[i].id, ids[i]) << i;
  EXPECT_EQ(s.commands[0].checked.at(IDC_RES_1600), BST_CHECKED);
  EXPECT_EQ(s.commands[1].checked.at(IDC_DEPTH_32), BST_CHECKED);
  EXPECT_EQ(s.commands[2].checked.at(IDC_FULLSCREEN), BST_CHECKED);
  EXPECT_EQ(s.commands[4].checked.at(IDC_RES_800), BST_CHECKED);
  EXPECT_EQ(s.commands[4].checked.at(IDC_RES_640), BST_UNCHECKED);
}

}  // namespace
