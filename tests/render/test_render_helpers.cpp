// The window's pure parts: rich text as drawn, pointer events handed to Input, window
// points to screen points, typing, the camera's projection and the picture's rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "render/Looks.h"
#include "render/PointerQueue.h"
#include "render/RichText.h"
#include "render/SceneRenderer.h"
#include "render/Window.h"

namespace {

constexpr Color kBase{1, 1, 1, 1};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kLime{0, 1, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};

std::string joined(const std::vector<TextRun>& runs) {
  std::string s;
  for (const TextRun& r : runs) s += r.text;
  return s;
}

struct SplitCase {
  const char* text;
  std::vector<std::pair<std::string, Color>> runs;
};

TEST(RichText, RunsShowTheModelsPlainTextInTheTagsColours) {
  const std::vector<SplitCase> cases = {
      {"plain", {{"plain", kBase}}},
      {"a <color=lime>b</color> c", {{"a ", kBase}, {"b", kLime}, {" c", kBase}}},
      {"<color=red>x<color=#0000FF>y</color>z</color>", {{"x", kRed}, {"y", kBlue}, {"z", kRed}}},
      {"<color=\"red\">q</color>", {{"q", kRed}}},
      {"<color=LIME>up", {{"up", kLime}}},                  // left open: ends with the text
      {"</color>stray", {{"stray", kBase}}},                // a close without an open is dropped
      {"<color=nosuch>kept</color>", {{"kept", kBase}}},    // an unknown colour keeps the colour
      {"<color=>x</color", {{"<color=>x</color", kBase}}},  // not tags: shown as they stand
      {"a<color=red b", {{"a<color=red b", kBase}}},
      {"+5 <color=lime>\u25B2 7</color>", {{"+5 ", kBase}, {"\u25B2 7", kLime}}},
  };
  std::vector<TextRun> runs;
  for (const SplitCase& c : cases) {
    splitRichText(c.text, kBase, runs);
    ASSERT_EQ(runs.size(), c.runs.size()) << c.text;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(std::string(runs[i].text), c.runs[i].first) << c.text;
      EXPECT_EQ(runs[i].color, c.runs[i].second) << c.text << " run " << i;
    }
    Text model;
    model.text = c.text;
    EXPECT_EQ(joined(runs), model.plainText()) << "drawn text differs from the model's: " << c.text;
  }
}

TEST(RichText, TagAlphaIsScaledByTheTextsOwnAlpha) {
  std::vector<TextRun> runs;
  splitRichText("<color=#FF000080>h</color>", {1, 1, 1, 0.5f}, runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NEAR(runs[0].color.a, 0.5f * 128 / 255, 1e-4);
  EXPECT_FLOAT_EQ(runs[0].color.r, 1);
}

// Ten units a byte: widths read as character counts.
float tenPerByte(std::string_view s) { return 10.0f * static_cast<float>(s.size()); }

std::vector<std::string> lineTexts(const TextLayout& layout) {
  std::vector<std::string> out;
  for (const TextLine& line : layout.lines) {
    std::string s;
    float x = -1;
    for (size_t i = line.firstPiece; i < line.firstPiece + line.pieceCount; ++i) {
      const TextPiece& p = layout.pieces[i];
      EXPECT_GE(p.x, x) << "pieces go left to right";
      x = p.x;
      s += p.text;
    }
    out.push_back(s);
  }
  return out;
}

struct LayoutCase {
  const char* text;
  float width;
  std::vector<std::string> lines;
};

TEST(RichText, LinesBreakAtNewlinesAndWrapAtSpaces) {
  const std::vector<LayoutCase> cases = {
      {"aaa bbb ccc", 75, {"aaa bbb", "ccc"}},
      {"aaa bbb ccc", 0, {"aaa bbb ccc"}},  // no width: no wrapping
      {"a\n\nb", 100, {"a", "", "b"}},
      {"abcdefgh xy", 30, {"abcdefgh", "xy"}},                 // a long word stands alone
      {"To mine \n you need", 200, {"To mine", " you need"}},  // spaces before a break take no room
      {"", 100, {""}},
      {"<color=red>ab</color>cd ef", 45, {"abcd", "ef"}},  // a word in two colours is not split
  };
  std::vector<TextRun> runs;
  TextLayout layout;
  for (const LayoutCase& c : cases) {
    splitRichText(c.text, kBase, runs);
    layoutRichText(runs, c.width, tenPerByte, layout);
    EXPECT_EQ(lineTexts(layout), c.lines) << c.text;
  }
}

TEST(RichText, PiecesCarryPositionsWidthsAndColours) {
  std::vector<TextRun> runs;
  TextLayout layout;
  splitRichText("<color=red>ab</color>cd ef gh", kBase, runs);
  layoutRichText(runs, 75, tenPerByte, layout);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_FLOAT_EQ(layout.lines[0].width, 70);  // "abcd ef"
  EXPECT_FLOAT_EQ(layout.lines[1].width, 20);
  ASSERT_EQ(layout.lines[0].pieceCount, 2u);
  const TextPiece& red = layout.pieces[0];
  const TextPiece& rest = layout.pieces[1];
  EXPECT_EQ(red.text, "ab");
  EXPECT_EQ(red.color, kRed);
  EXPECT_EQ(rest.text, "cd ef");  // one run's contiguous words stay one piece
  EXPECT_FLOAT_EQ(rest.x, 20);
  EXPECT_FLOAT_EQ(rest.width, 50);
}

// ---------------------------------------------------------------- pointer

class PointerQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { Input::reset(); }
  void TearDown() override { Input::reset(); }
  // What the game sees in one frame, then the frame ends.
  struct Seen {
    bool down0, up0, down1, up1;
    Vec2 pointer;
  };
  Seen frame() {
    queue.deliver([this](int b, Vec2 p) { pressesHeard.emplace_back(b, p); });
    Seen s{Input::getMouseButtonDown(0), Input::getMouseButtonUp(0), Input::getMouseButtonDown(1),
           Input::getMouseButtonUp(1), Input::mousePosition()};
    Input::endFrame();
    return s;
  }
  PointerQueue queue;
  std::vector<std::pair<int, Vec2>> pressesHeard;
};

TEST_F(PointerQueueTest, AQuickClickReachesTheGameAsPressThenReleaseInTwoFrames) {
  queue.press(0, {10, 20});
  queue.release(0, {30, 40});
  Seen first = frame();
  EXPECT_TRUE(first.down0);
  EXPECT_FALSE(first.up0);
  EXPECT_EQ(first.pointer, Vec2(10, 20));
  EXPECT_TRUE(Input::getMouseButton(0));  // held between the two frames
  Seen second = frame();
  EXPECT_FALSE(second.down0);
  EXPECT_TRUE(second.up0);
  EXPECT_EQ(second.pointer, Vec2(30, 40));
  EXPECT_EQ(queue.pending(), 0u);
  ASSERT_EQ(pressesHeard.size(), 1u);
  EXPECT_EQ(pressesHeard[0].second, Vec2(10, 20));
}

TEST_F(PointerQueueTest, MovesCoalesceAndButtonsChangeIndependently) {
  queue.move({1, 1});
  queue.move({2, 2});
  queue.press(0, {3, 3});
  queue.press(1, {4, 4});  // the other button may change in the same frame
  queue.move({5, 5});
  queue.move({6, 6});
  Seen s = frame();
  EXPECT_TRUE(s.down0);
  EXPECT_TRUE(s.down1);
  EXPECT_EQ(s.pointer, Vec2(6, 6));
  EXPECT_EQ(queue.pending(), 0u);
}

TEST_F(PointerQueueTest, RepeatedEdgesAreIgnoredAndReleaseAllReleasesOnlyWhatIsDown) {
  queue.release(0, {1, 1});  // never pressed
  queue.press(1, {2, 2});
  queue.press(1, {3, 3});  // already down
  Seen s = frame();
  EXPECT_FALSE(s.up0);
  EXPECT_TRUE(s.down1);
  queue.releaseAll({9, 9});
  s = frame();
  EXPECT_TRUE(s.up1);
  EXPECT_FALSE(s.up0);
  EXPECT_FALSE(Input::getMouseButton(1));
  EXPECT_EQ(s.pointer, Vec2(9, 9));
}

TEST_F(PointerQueueTest, ADoubleClickTakesFourFrames) {
  for (int i = 0; i < 2; ++i) {
    queue.press(0, {1, 1});
    queue.release(0, {1, 1});
  }
  std::vector<bool> downs, ups;
  for (int f = 0; f < 5; ++f) {
    Seen s = frame();
    downs.push_back(s.down0);
    ups.push_back(s.up0);
  }
  EXPECT_EQ(downs, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(ups, (std::vector<bool>{false, true, false, true, false}));
}

struct MapCase {
  float windowW, windowH;
  Vec2 window;
  Vec2 screen;
};

TEST(WindowToScreen, FlipsScalesLetterboxesAndClamps) {
  Screen::width = 720;
  Screen::height = 1280;
  const std::vector<MapCase> cases = {
      {720, 1280, {0, 0}, {0, 1280}},  // top-left corner of the window: top of the screen
      {720, 1280, {100, 1180}, {100, 100}}, {360, 640, {180, 320}, {360, 640}},  // a window at half size
      {1000, 1280, {140, 1280}, {0, 0}},                                         // bars left and right: 140 points each
      {1000, 1280, {500, 640}, {360, 640}}, {1000, 1280, {20, 640}, {0, 640}},  // in the bar: kept on the screen's edge
      {720, 2000, {360, 360}, {360, 1280}},                                     // bars above and below
  };
  for (const MapCase& c : cases) {
    Vec2 s = windowToScreen(c.window, fitViewport(c.windowW, c.windowH));
    EXPECT_NEAR(s.x, c.screen.x, 1e-3) << c.windowW << "x" << c.windowH << " at " << c.window.x << "," << c.window.y;
    EXPECT_NEAR(s.y, c.screen.y, 1e-3) << c.windowW << "x" << c.windowH << " at " << c.window.x << "," << c.window.y;
  }
  EXPECT_FLOAT_EQ(fitViewport(360, 640).scale(), 0.5f);
}

TEST(Typing, BackspaceRemovesOneWholeCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "ab"},          {"жж", "ж"}, {"a€", "a"}, {"x\xF0\x9F\x98\x80", "x"}, {"", ""},
      {"a\x80", "a"},          // a stray continuation byte goes alone
      {"a\xE2\x82", "a\xE2"},  // a cut sequence: only the last byte
      {"\xFF", ""},
  };
  for (const auto& [before, after] : cases) {
    std::string s = before;
    eraseLastCharacter(s);
    EXPECT_EQ(s, after) << before;
  }
}

// ---------------------------------------------------------------- drawing

// What the scene draws at a point must be where the game's camera says it is, or touches
// would land beside the buildings.
TEST(Projection, DrawsWhereTheCameraPutsPointsOnTheScreen) {
  Screen::width = 720;
  Screen::height = 1280;
  World world;
  GameObject* obj = world.createObject("Main Camera");
  obj->transform.setLocalPosition({7.73f, 16, -8});
  obj->transform.setLocalEulerAngles({50, 20, 5});
  Camera* camera = obj->addComponent<Camera>();
  camera->fieldOfView = 65;
  const Mat4 vp = SceneRenderer::viewProjection(*camera, 720.0f / 1280.0f);
  for (Vec3 p : {Vec3{6, 0, 0}, Vec3{10, 3, 0}, Vec3{0, 0, 20}, Vec3{14, 1, 6}, Vec3{7.5f, 0, 1.5f}}) {
    const Vec3 expected = camera->worldToScreenPoint(p);
    ASSERT_GT(expected.z, 0);
    const Vec3 ndc = vp.transformPoint(p);
    EXPECT_NEAR((ndc.x + 1) / 2 * 720, expected.x, 0.05) << p.x << "," << p.y << "," << p.z;
    EXPECT_NEAR((ndc.y + 1) / 2 * 1280, expected.y, 0.05) << p.x << "," << p.y << "," << p.z;
    EXPECT_GT(ndc.z, -1);
    EXPECT_LT(ndc.z, 1);
  }
  // Behind the camera: outside the clip volume (w < 0), as the camera says (z < 0).
  const Vec3 behind = obj->transform.position() - obj->transform.forward() * 5;
  const Mat4& m = vp;
  const float w = m.at(3, 0) * behind.x + m.at(3, 1) * behind.y + m.at(3, 2) * behind.z + m.at(3, 3);
  EXPECT_LT(w, 0);
  EXPECT_LT(camera->worldToScreenPoint(behind).z, 0);
}

TEST(Picture, RowsComeOutTopFirstWithoutAlpha) {
  // 2x2, OpenGL order: bottom row (1, 2) first, then the top row (3, 4).
  const std::vector<unsigned char> rgba = {1, 1, 1, 9, 2, 2, 2, 9, 3, 3, 3, 9, 4, 4, 4, 9};
  std::vector<unsigned char> rgb;
  flipRowsToRgb(rgba, 2, 2, rgb);
  EXPECT_EQ(rgb, (std::vector<unsigned char>{3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));
}

TEST(Looks, EveryIconIsASymbolTheFontCarries) {
  // The icons the interface uses; a symbol outside lookSymbols() would not be in the font.
  const char* icons[] = {"hp",     "power", "capacity", "productionTime", "storage", "range",   "damage",   "reload",
                         "splash", "lvl",   "speed",    "target",         "upgrade", "move",    "demolish", "close",
                         "save",   "load",  "home",     "send",           "read",    "refresh", "switch"};
  const std::string symbols = lookSymbols();
  for (const char* icon : icons) {
    const PictureLook look = pictureLook(std::string("img/UI/Icons/") + icon);
    EXPECT_EQ(look.kind, PictureLook::Kind::Symbol) << icon;
    EXPECT_GT(static_cast<unsigned char>(look.label[0]), 0x7F) << icon << " fell back to a letter";
    EXPECT_NE(symbols.find(look.label), std::string::npos) << icon;
  }
  // Building pictures carry their name's text key; products a short label.
  EXPECT_TRUE(pictureLook("img/Products/Gold mine").translateLabel);
  EXPECT_EQ(pictureLook("img/Products/Gold mine").label, "Gold mine");
  EXPECT_FALSE(pictureLook("img/Products/0").translateLabel);
  EXPECT_EQ(pictureLook("img/somewhere/unknown").color, Color::white());
}

}  // namespace
