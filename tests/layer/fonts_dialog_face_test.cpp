// The start-up dialog's face fits its template with every usual Debian font set: the face that
// stands in for the template's Verdana is the one drawn to its widths, DejaVu Sans, not whatever
// fontconfig ranks first (Noto Sans, once installed), and every label of the dialog then fits its
// control at every scale of the desktop: no "Fullscreer". Each font set is a fontconfig setup of
// the test's own (the system's rules, only these fonts), read in a child process of its own.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialogs/dialog.h"
#include "platform/process/layer.h"
#include "platform/win32.h"
#include "resources/resource.h"
#include "support/temp_dir.h"

namespace {

struct FontSet {
  const char* name;
  std::vector<const char*> folders;
};

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu";
const char kLiberation[] = "/usr/share/fonts/truetype/liberation";
const char kNoto[] = "/usr/share/fonts/truetype/noto";

// A fontconfig setup with the system's rules and only `folders`' fonts, its cache in `dir`.
std::string WriteFontConfig(const std::string& dir, const std::vector<const char*>& folders) {
  std::string path = dir + "/fonts.conf";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(
      f, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n");
  for (const char* folder : folders) std::fprintf(f, "  <dir>%s</dir>\n", folder);
  std::fprintf(f, "  <cachedir>%s/cache</cachedir>\n", dir.c_str());
  std::fprintf(f, "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n");
  std::fclose(f);
  return path;
}

// In the child: the dialog's face and its labels against the template's controls.
void CheckTheDialogsFace() {
  layer::FaceFile face;
  ASSERT_TRUE(layer::MatchFace("Verdana", 11, FW_NORMAL, false, &face));
  EXPECT_EQ(face.family, "DejaVu Sans") << face.path;
  const layer::Resource* resource = layer::FindResource(
      GetModuleHandleA(nullptr), layer::ResourceType::Dialog, MAKEINTRESOURCE(IDD_MODE_DIALOG));
  ASSERT_NE(resource, nullptr);
  const layer::DialogTemplate& t = resource->dialog;
  // At every scale of the desktop the dialog offers, whole and between.
  for (int dpi : {96, 120, 144, 168, 192, 240, 288}) {
    SCOPED_TRACE(std::to_string(dpi) + " dots per inch");
    layer::dialog::Font font;
    ASSERT_TRUE(font.Open(t.faceName, t.pointSize, t.weight, t.italic, dpi));
    int baseX = font.AverageWidth();
    auto scaled = [dpi](int length) { return layer::dialog::Scaled(length, dpi); };
    for (const layer::DialogControl& c : t.controls) {
      // The class as the script names it: "Button" from the predefined number, or as given.
      if (strcasecmp(c.className.c_str(), "Button") != 0 || c.text.empty()) continue;
      SCOPED_TRACE("\"" + c.text + "\"");
      int width = MulDiv(c.width, baseX, 4);
      int text = font.TextWidth(c.text);
      DWORD kind = c.style & 0xF;
      if (kind == BS_AUTOCHECKBOX || kind == BS_AUTORADIOBUTTON) {
        EXPECT_LE(scaled(13) + scaled(4) + text, width)
            << "the label runs past its control: box, gap, text";
      } else if (kind == BS_GROUPBOX) {
        EXPECT_LE(baseX + scaled(2) + text, width) << "the title runs past its group box";
      } else {
        EXPECT_LE(text + scaled(4), width) << "the caption runs into the button's border";
      }
    }
  }
}

TEST(DialogFaceTest, TheVerdanaStandInIsDejaVuSansAndEveryLabelFitsWithEachFontSet) {
  const FontSet sets[] = {{"DejaVu alone", {kDejaVu}},
                          {"with Liberation", {kDejaVu, kLiberation}},
                          {"with Noto", {kDejaVu, kLiberation, kNoto}}};
  for (const FontSet& set : sets) {
    SCOPED_TRACE(set.name);
    bool present = true;
    for (const char* folder : set.folders) present = present && access(folder, R_OK) == 0;
    if (!present) {
      ADD_FAILURE() << "a font folder of this set is missing (fonts-dejavu-core, "
                       "fonts-liberation, fonts-noto-core)";
      continue;
    }
    testing_support::TempWorkingDirectory dir;
    std::string config = WriteFontConfig(dir.path(), set.folders);
    pid_t child = fork();
    if (child == 0) {
      setenv("FONTCONFIG_FILE", config.c_str(), 1);
      setenv("HOME", dir.path().c_str(), 1);  // no fonts of the user's
      unsetenv("XDG_DATA_HOME");
      unsetenv("XDG_CONFIG_HOME");
      CheckTheDialogsFace();
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed";
  }
}

}  // namespace
