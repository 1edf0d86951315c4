// Fonts through the layer: the font mapper's choice of face, and the glyph display lists that
// wglUseFontBitmapsA builds, drawn and read back from the frame buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/layer.h"

namespace {

// ---- the font mapper -----------------------------------------------------------------------

struct FaceCase {
  const char* request;
  int weight;
  bool italic;
  const char* family;    // the family fontconfig must answer with
  const char* fileName;  // the file it must come from
};

TEST(FontMapper, FindsTheMetricCompatibleInstalledFace) {
  const FaceCase cases[] = {
      {"Courier New", FW_NORMAL, false, "Liberation Mono", "LiberationMono-Regular.ttf"},
      {"courier new", FW_NORMAL, false, "Liberation Mono", "LiberationMono-Regular.ttf"},
      {"Courier New", FW_BOLD, false, "Liberation Mono", "LiberationMono-Bold.ttf"},
      {"Courier New", FW_NORMAL, true, "Liberation Mono", "LiberationMono-Italic.ttf"},
      {"Courier New", FW_BOLD, true, "Liberation Mono", "LiberationMono-BoldItalic.ttf"},
      {"Verdana", FW_NORMAL, false, "DejaVu Sans", "DejaVuSans.ttf"},
      {"Verdana", FW_BOLD, false, "DejaVu Sans", "DejaVuSans-Bold.ttf"},
  };
  for (const FaceCase& c : cases) {
    layer::FaceFile face;
    ASSERT_TRUE(layer::MatchFace(c.request, 12, c.weight, c.italic, &face)) << c.request;
    EXPECT_EQ(face.family, c.family) << c.request << " weight " << c.weight;
    std::string tail = face.path.substr(face.path.rfind('/') + 1);
    EXPECT_EQ(tail, c.fileName) << c.request << " weight " << c.weight << " italic " << c.italic;
  }
}

TEST(FontMapper, AnUnknownOrEmptyNameStillGivesAnInstalledFace) {
  for (const char* name : {"No Such Face Anywhere", ""}) {
    layer::FaceFile face;
    ASSERT_TRUE(layer::MatchFace(name, 12, FW_NORMAL, false, &face)) << '"' << name << '"';
    EXPECT_FALSE(face.family.empty());
    FILE* file = std::fopen(face.path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << face.path;
    if (file) std::fclose(file);
  }
}

}  // namespace
