// The spline scene: the sampling rule of a curve segment, and whole frames drawn on a real window
// and checked against positions worked out here from the projection (45 degrees, the client
// area's aspect, near 1, far 250) and the scene's translation (-35, -20, -100).
#include "demo/spline_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/application.h"
#include "support/gl_capture.h"
#include "support/scene_expectations.h"
#include "text/bitmap_font.h"
#include "window/window_state.h"

using testing_support::CaptureFeedback;
using testing_support::CurveAt;
using testing_support::DrawLabelColumn;
using testing_support::FeedbackItem;
using testing_support::FeedbackVertex;
using testing_support::Image;
using testing_support::kInitialPoints;
using testing_support::LabelHeights;
using testing_support::LabelText;
using testing_support::LineStrips;
using testing_support::Project;
using testing_support::ReadPixels;
using testing_support::RunningApplication;
using testing_support::WindowPoint;

namespace {

// ---- the sampling rule, without a window ---------------------------------------------------

TEST(SegmentSampling, EverySegmentHasElevenSamplesFromItsStartPointToItsEndPoint) {
  // The loop stops at 7 because segment s needs P(s - 1) to P(s + 2): with ten points, segment 1
  // starts at index 0 and segment 7 ends at index 9.
  for (int s = 1; s <= 7; ++s) {
    SplineSample samples[32];
    ASSERT_EQ(SampleSegment(kInitialPoints, s, samples, 32), 11) << "segment " << s;
    // t = 0 weighs P(s) alone.
    EXPECT_EQ(samples[0].t, 0.0f);
    EXPECT_EQ(samples[0].x, kInitialPoints[s].x);
    EXPECT_EQ(samples[0].y, kInitialPoints[s].y);
    // Ten single-precision steps of 0.1 end a hair above 1, close enough to be P(s + 1).
    EXPECT_GT(samples[10].t, 1.0f);
    EXPECT_LT(samples[10].t, 1.000001f);
    EXPECT_NEAR(samples[10].x, kInitialPoints[s + 1].x, 1e-4) << "segment " << s;
    EXPECT_NEAR(samples[10].y, kInitialPoints[s + 1].y, 1e-4) << "segment " << s;
  }
}

TEST(SegmentSampling, SamplesStepByATenthAndLieOnTheCatmullRomCurve) {
  for (int s = 1; s <= 7; ++s) {
    SplineSample samples[32];
    int count = SampleSegment(kInitialPoints, s, samples, 32);
    for (int k = 0; k < count; ++k) {
      EXPECT_NEAR(samples[k].t, k / 10.0, 1e-6) << "segment " << s << " sample " << k;
      // The expected point is evaluated at the sample's own t, not at k / 10, so the rounding
      // gathered in t is judged once above and does not count again as an error in position.
      ControlPoint expected = CurveAt(kInitialPoints, s, samples[k].t);
      EXPECT_NEAR(samples[k].x, expected.x, 1e-4) << "segment " << s << " sample " << k;
      EXPECT_NEAR(samples[k].y, expected.y, 1e-4) << "segment " << s << " sample " << k;
    }
  }
  // The midpoint of a Catmull-Rom segment is (-P0 + 9 P1 + 9 P2 - P3) / 16.
  SplineSample samples[32];
  SampleSegment(kInitialPoints, 1, samples, 32);
  // Sample 5 stands at t = 0.5. For segment 1 the formula gives x = 333 / 16 = 20.8125 and y = 891
  // / 16 = 55.6875, figures that do not depend on CurveAt.
  EXPECT_NEAR(samples[5].x, (-10 + 9 * 30 + 9 * 15 - 62) / 16.0, 1e-4);
  EXPECT_NEAR(samples[5].y, (-10 + 9 * 50 + 9 * 54 - 35) / 16.0, 1e-4);
}

TEST(SegmentSampling, NeverWritesPastTheRoomItIsGiven) {
  SplineSample samples[5];
  // The array has five slots but the call below is told of four, so the last slot is a guard: it
  // must still hold -7 afterwards.
  for (SplineSample& sample : samples) sample = {-7, -7, -7};
  // The return value is the number of samples the segment has, not the number written, so it stays
  // 11 even when there is room for four.
  EXPECT_EQ(SampleSegment(kInitialPoints, 3, samples, 4), 11);
  EXPECT_EQ(samples[4].t, -7.0f);
}

// ---- whole frames on the real window -------------------------------------------------------

class SplineSceneTest : public ::testing::Test {
 protected:
  // The point table is global and outlives a test, so it is reset before any frame is drawn. The
  // window already exists here, because app is constructed with the fixture. A fatal failure in
  // here or in Measure keeps the test body from running.
  void SetUp() override {
    ResetControlPoints();
    ASSERT_TRUE(app.ok());
    ASSERT_NE(app.font(), nullptr);
    Measure();
  }
  void TearDown() override { ResetControlPoints(); }

  // Caches the client size that every projection below uses, so it must run again after each
  // resize. It also requires the window, WindowState and the GL viewport to agree; if they did
  // not, the expected positions would be computed for another size than the one drawn.
  void Measure() {
    width = app.clientWidth();
    height = app.clientHeight();
    ASSERT_EQ(WindowState.width, width);
    ASSERT_EQ(WindowState.height, height);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    ASSERT_EQ(viewport[2], width);
    ASSERT_EQ(viewport[3], height);
  }

  // Draws one frame in feedback mode, which returns the transformed primitives and leaves the
  // pixels alone. The result starts at -1, so a draw that never ran would fail the check for 0.
  std::vector<FeedbackItem> Frame() {
    int result = -1;
    std::vector<FeedbackItem> items = CaptureFeedback([&] { result = DrawSplineFrame(); });
    EXPECT_EQ(result, 0);
    return items;
  }

  // Sends key presses to the window as the user's keyboard does, then runs the message pass.
  void Press(std::initializer_list<WPARAM> keys) {
    // Posting only queues the keys. Pump then dispatches them in order, so when Press returns the
    // whole sequence has taken effect and the next frame can show it.
    for (WPARAM key : keys) PostMessageA(WindowState.window, WM_KEYDOWN, key, 1);
    app.Pump();
  }

  // The frame's dots, curve strips and glyphs, sorted by kind.
  struct Parts {
    std::vector<FeedbackVertex> points;
    std::vector<std::vector<FeedbackVertex>> strips;
    std::vector<FeedbackVertex> glyphs;
  };
  Parts Split(const std::vector<FeedbackItem>& items) {
    Parts parts;
    for (const FeedbackItem& item : items) {
      // Points and bitmaps carry one vertex each. Items are appended as they come, so each list
      // keeps the draw order that the callers index by.
      if (item.token == GL_POINT_TOKEN) parts.points.push_back(item.vertices[0]);
      if (item.token == GL_BITMAP_TOKEN) parts.glyphs.push_back(item.vertices[0]);
    }
    // The strips are built from the full item list, because an item of another kind between two
    // lines is what separates one strip from the next.
    parts.strips = LineStrips(items);
    return parts;
  }

  // Draws its own frame and compares it with the given points rather than the live table, so a
  // caller states where the points should be. The counts are asserted first because the loops
  // index by them.
  void ExpectGeometry(const ControlPoint* points) {
    Parts parts = Split(Frame());
    ASSERT_EQ(parts.points.size(), 10u);
    for (int i = 0; i < CONTROL_POINT_COUNT; ++i) {
      WindowPoint expected = Project(points[i].x, points[i].y, width, height);
      const FeedbackVertex& dot = parts.points[i];
      EXPECT_NEAR(dot.x, expected.x, 0.01) << "point " << i;
      EXPECT_NEAR(dot.y, expected.y, 0.01) << "point " << i;
      EXPECT_NEAR(dot.z, expected.z, 1e-4) << "point " << i;
      EXPECT_EQ(dot.r, 1.0f);
      EXPECT_EQ(dot.g, 1.0f);
      EXPECT_EQ(dot.b, 1.0f);
    }
    ASSERT_EQ(parts.strips.size(), 7u);
    for (int s = 1; s <= 7; ++s) {
      // Strips are stored from 0 and segments are numbered from 1, so segment 1 is strips[0] and
      // segment 7 is strips[6].
      const std::vector<FeedbackVertex>& strip = parts.strips[s - 1];
      ASSERT_EQ(strip.size(), 11u) << "segment " << s;
      for (int k = 0; k <= 10; ++k) {
        // The curve passes through P(s) and P(s + 1); in between it follows the curve.
        ControlPoint onCurve = k == 0    ? points[s]
                               : k == 10 ? points[s + 1]
                                         : CurveAt(points, s, k / 10.0);
        // Positions are compared in window pixels, so the tolerance of 0.01 is a hundredth of a
        // pixel. It absorbs the difference between the exact k / 10 used here and the accumulated
        // single-precision t of the drawn samples.
        WindowPoint expected = Project(onCurve.x, onCurve.y, width, height);
        EXPECT_NEAR(strip[k].x, expected.x, 0.01) << "segment " << s << " vertex " << k;
        EXPECT_NEAR(strip[k].y, expected.y, 0.01) << "segment " << s << " vertex " << k;
        EXPECT_EQ(strip[k].r, 1.0f);
        EXPECT_EQ(strip[k].g, 0.0f);
        EXPECT_EQ(strip[k].b, 0.0f);
      }
    }
  }

  // Draws a frame and compares its label column with the expected texts, label by label.
  void ExpectLabels(const std::vector<std::string>& texts) {
    // The labels' corner: 200 pixels wide (22 characters of 7 pixels and room to spare), from
    // just below the lowest label's baseline to the top. No dot or curve reaches into it.
    const int columnWidth = 200;
    std::vector<float> heights = LabelHeights();
    // Heights are fractions of the client height and label 9 is the lowest. With a height of 561,
    // 0.77 * 561 = 431.97 truncates to 431, so the band starts at row 427.
    const int bandBottom = static_cast<int>(heights[9] * height) - 4;
    // The 3 pixel margin covers the size of a dot: at 4 pixels wide it reaches 2 pixels beyond its
    // centre.
    auto inCorner = [&](const ControlPoint& p) {
      WindowPoint w = Project(p.x, p.y, width, height);
      return w.x < columnWidth + 3 && w.y > bandBottom - 3;
    };
    // This precondition uses the live table, so moved points are covered too. A dot or curve in
    // the corner would add pixels that the reference column lacks, and the comparison would fail
    // for a reason unrelated to the text.
    for (int i = 0; i < CONTROL_POINT_COUNT; ++i)
      ASSERT_FALSE(inCorner(ControlPointTable[i])) << "point " << i << " is in the labels' corner";
    for (int s = 1; s <= 7; ++s)
      for (int k = 0; k <= 10; ++k)
        ASSERT_FALSE(inCorner(CurveAt(ControlPointTable, s, k / 10.0)))
            << "segment " << s << " is in the labels' corner";

    // The frame is drawn normally here, not in feedback mode, since pixels are needed. They are
    // copied into an Image before the reference column is made, so making it cannot alter the
    // captured frame.
    DrawSplineFrame();
    Image frame = ReadPixels(0, 0, columnWidth, height);
    Image expected = DrawLabelColumn(app.font()->ListBase(), texts, columnWidth, height);
    for (int i = 0; i < CONTROL_POINT_COUNT; ++i) {
      // A band from below the baseline (descenders) to above the tallest glyph.
      int baseline = static_cast<int>(heights[i] * height);
      // Clamping keeps the band inside the image; Crop returns an empty image for a range that
      // leaves it. Neighbouring bands may overlap: at height 561 label 0 covers rows 528 to 541
      // and label 1 rows 517 to 530. That does no harm, as the reference is made from all the
      // texts.
      int bottom = std::max(0, baseline - 4);
      int top = std::min(height, baseline + 10);
      Image got = frame.Crop(0, bottom, columnWidth, top - bottom);
      Image want = expected.Crop(0, bottom, columnWidth, top - bottom);
      int lit = 0;
      for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
          if (!got.Lit(x, y)) continue;
          ++lit;
          const unsigned char* p = got.At(x, y);
          // Unlit pixels were skipped above, so this demands pure white of whatever is left and
          // names the first pixel that differs.
          ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255)
              << "label " << i << " not white at " << x << "," << bottom + y;
        }
      // Two blank bands would compare equal, so a minimum of lit pixels proves that a label was
      // drawn at all.
      EXPECT_GT(lit, 40) << "label " << i;
      EXPECT_TRUE(got == want) << "label " << i << " should read \"" << texts[i] << "\"\ngot:\n"
                               << got.Picture() << "expected:\n"
                               << want.Picture();
    }
    // Nothing stands above the top label.
    int aboveBottom = static_cast<int>(heights[0] * height) + 10;
    Image above = frame.Crop(0, aboveBottom, columnWidth, height - aboveBottom);
    int litAbove = 0;
    for (int y = 0; y < above.height; ++y)
      for (int x = 0; x < above.width; ++x) litAbove += above.Lit(x, y);
    EXPECT_EQ(litAbove, 0);
  }

  // Reads the table as it stands now, so call it after the key presses whose effect the labels
  // should show.
  std::vector<std::string> CurrentLabelTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < CONTROL_POINT_COUNT; ++i)
      texts.push_back(LabelText(i, ControlPointTable[i]));
    return texts;
  }

  // Each test gets a fresh fixture and so its own window and GL context; the destructor shuts the
  // application down after TearDown.
  RunningApplication app;
  int width = 0;
  int height = 0;
};

TEST_F(SplineSceneTest, DotsAndCurveStandWhereTheProjectionPutsThem) {
  ExpectGeometry(kInitialPoints);
  // The point size and matrix mode are read after ExpectGeometry has drawn, so they show the state
  // a frame leaves behind.
  GLfloat size = 0;
  glGetFloatv(GL_POINT_SIZE, &size);
  EXPECT_EQ(size, 4.0f);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(SplineSceneTest, AfterAResizeTheSceneFollowsTheNewAspect) {
  struct Size {
    int width, height;
  };
  // Both keep the whole curve in view.
  for (Size size : {Size{1000, 400}, Size{720, 640}}) {
    // The size given is that of the outer window, so the client area is smaller and has to be
    // measured again. Pump hands the recorded size to the renderer before that.
    SetWindowPos(WindowState.window, nullptr, 0, 0, size.width, size.height,
                 SWP_NOMOVE | SWP_NOZORDER);
    app.Pump();
    int before = width;
    Measure();
    // Guards against a resize that was ignored, in which case the geometry check would merely
    // repeat the previous one.
    EXPECT_NE(width, before);
    ExpectGeometry(kInitialPoints);
  }
}

TEST_F(SplineSceneTest, FrameDrawsItsPartsInOrder) {
  std::vector<float> heights = LabelHeights();
  // Recognises a label by the baseline its glyphs stand on. A glyph on no known baseline gives -1
  // and so the word "L-1", which the expected list does not contain.
  auto labelAt = [&](float y) {
    for (int i = 0; i < CONTROL_POINT_COUNT; ++i)
      if (std::fabs(y - heights[i] * height) < 0.01) return i;
    return -1;
  };
  // One word per run: "L<n>" for label n's glyphs, "P<count>" for dots, "S" for a curve strip.
  std::vector<std::string> words;
  bool lastWasLine = false;
  for (const FeedbackItem& item : Frame()) {
    std::string word;
    if (item.token == GL_BITMAP_TOKEN)
      word = "L" + std::to_string(labelAt(item.vertices[0].y));
    else if (item.token == GL_POINT_TOKEN)
      word = "P";
    else if (item.token == GL_LINE_TOKEN || item.token == GL_LINE_RESET_TOKEN)
      word = "S";
    else
      word = "?";
    if (word == "P" && !words.empty() && words.back()[0] == 'P') {
      // The count is kept inside the word itself: "P1" becomes "P2" and so on, up to "P10" for an
      // unbroken run of ten dots. A dot drawn elsewhere would start a new "P1".
      words.back() = "P" + std::to_string(std::stoi(words.back().substr(1)) + 1);
    } else if (word == "P") {
      words.push_back("P1");
    } else if (word == "S" && lastWasLine) {
      // the strip goes on
    } else if (word[0] != 'L' || words.empty() || words.back() != word) {
      // Reached by the first line of a strip, an unknown item, or a glyph whose label differs from
      // the last word. Further glyphs of the same label are dropped, so the 21 characters of "CP 1
      // : (30.00, 50.00)" give a single "L1".
      words.push_back(word);
    }
    lastWasLine = word == "S";
  }
  // Labels 0 and 9, the ten dots, each segment followed by its point's label, then label 8.
  const std::vector<std::string> expected = {"L0", "L9", "P10", "S",  "L1", "S",  "L2", "S",  "L3",
                                             "S",  "L4", "S",   "L5", "S",  "L6", "S",  "L7", "L8"};
  EXPECT_EQ(words, expected);
}

TEST_F(SplineSceneTest, LabelsStandAtTheirHeightsInWhiteOneGlyphPerCharacter) {
  std::vector<float> heights = LabelHeights();
  const float approximately[CONTROL_POINT_COUNT] = {0.95f, 0.93f, 0.91f, 0.89f, 0.87f,
                                                    0.85f, 0.83f, 0.81f, 0.79f, 0.77f};
  for (int i = 0; i < CONTROL_POINT_COUNT; ++i) EXPECT_NEAR(heights[i], approximately[i], 1e-5);

  Parts parts = Split(Frame());
  std::vector<int> drawOrder = {0, 9, 1, 2, 3, 4, 5, 6, 7, 8};
  // Index of the current label's first glyph in the frame's flat glyph list. It moves on by the
  // text length, which ties one glyph to one character.
  size_t next = 0;
  for (int label : drawOrder) {
    std::string text = LabelText(label, kInitialPoints[label]);
    ASSERT_LE(next + text.size(), parts.glyphs.size()) << "label " << label;
    float advance = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      const FeedbackVertex& glyph = parts.glyphs[next + k];
      EXPECT_NEAR(glyph.y, heights[label] * height, 1e-3) << "label " << label;
      EXPECT_EQ(glyph.r, 1.0f);
      EXPECT_EQ(glyph.g, 1.0f);
      EXPECT_EQ(glyph.b, 1.0f);
      if (k == 0) {
        EXPECT_EQ(glyph.x, 0.0f) << "label " << label;
      } else if (k == 1) {
        // The second glyph's x is the width of one character. Every later glyph k must stand at k
        // times that, so the font has to have a fixed pitch.
        advance = glyph.x;
      } else {
        EXPECT_FLOAT_EQ(glyph.x, advance * k) << "label " << label << " glyph " << k;
      }
    }
    EXPECT_GT(advance, 0.0f);
    next += text.size();
  }
  // Glyphs left over would mean that a label is longer than its text or that something else was
  // written.
  EXPECT_EQ(next, parts.glyphs.size());
}

TEST_F(SplineSceneTest, LabelsReadThePointsCoordinates) {
  std::vector<std::string> texts = CurrentLabelTexts();
  ASSERT_EQ(texts[1], "CP 1 : (30.00, 50.00)");
  ASSERT_EQ(texts[9], "CP 9 : (13.00, 13.00)");
  ExpectLabels(texts);
}

TEST_F(SplineSceneTest, NegativeCoordinatesPrintWithTheirSign) {
  // Key 0 selects point 0, and eleven steps left take its x from 10 to -1.
  Press({'0', VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT, VK_LEFT,
         VK_LEFT, VK_LEFT});
  std::vector<std::string> texts = CurrentLabelTexts();
  ASSERT_EQ(texts[0], "CP 0 : (-1.00, 10.00)");
  ExpectLabels(texts);
}

TEST_F(SplineSceneTest, AMovedPointShowsItsNewPlaceAndLabelOnTheNextFrame) {
  // Checking the unmoved labels first shows that the later match comes from a change between
  // frames.
  ExpectLabels(CurrentLabelTexts());
  Press({VK_RIGHT});
  ControlPoint moved[CONTROL_POINT_COUNT];
  std::copy(kInitialPoints, kInitialPoints + CONTROL_POINT_COUNT, moved);
  moved[1] = {31, 50};
  std::vector<std::string> texts = CurrentLabelTexts();
  ASSERT_EQ(texts[1], "CP 1 : (31.00, 50.00)");
  ExpectLabels(texts);
  ExpectGeometry(moved);

  // The array moved keeps the first change, so this also checks that point 1 stays at (31, 50)
  // while point 3 goes from 62 to 60.
  Press({'3', VK_LEFT, VK_LEFT});
  moved[3] = {60, 35};
  texts = CurrentLabelTexts();
  ASSERT_EQ(texts[3], "CP 3 : (60.00, 35.00)");
  ExpectLabels(texts);
  ExpectGeometry(moved);
}

TEST_F(SplineSceneTest, MovingAPointReshapesOnlyTheSegmentsItShapes) {
  // Segment s is shaped by P(s - 1) to P(s + 2): an end point shapes one segment, an inner point
  // up to four.
  Parts before = Split(Frame());
  for (int point = 0; point < CONTROL_POINT_COUNT; ++point) {
    Press({static_cast<WPARAM>('0' + point), VK_UP});
    Parts after = Split(Frame());
    ASSERT_EQ(after.strips.size(), 7u);
    std::string changed, expected;
    for (int s = 1; s <= 7; ++s) {
      bool differs = false;
      // Exact comparison is intended: a segment whose four points are unchanged yields the same
      // vertices in both frames, so any difference counts as a change.
      for (int k = 0; k < 11; ++k)
        differs |= after.strips[s - 1][k].x != before.strips[s - 1][k].x ||
                   after.strips[s - 1][k].y != before.strips[s - 1][k].y;
      if (differs) changed += std::to_string(s);
      // Point 4 satisfies this for s = 2 to 5 and gives "2345"; point 0 gives "1" and point 9
      // gives "7".
      if (s - 1 <= point && point <= s + 2) expected += std::to_string(s);
    }
    EXPECT_EQ(changed, expected) << "moving point " << point;
    // Undoes the step, so the next point is again compared with the same untouched frame.
    // Whole-number steps on these coordinates are exact in float, so nothing drifts.
    Press({VK_DOWN});
  }
}

}  // namespace
