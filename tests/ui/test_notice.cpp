// The fading line: shown in the interface (and to the driver), over the tutorial, never in
// the way of a finger, and gone after its time.
#include <gtest/gtest.h>

#include <string>

#include "app/Driver.h"
#include "base/BaseFixture.h"
#include "platform/UI.h"
#include "ui/Notice.h"

namespace {

class NoticeTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
  }
  // The text of the line as the driver's "ui" reply lists it; empty when not listed.
  std::string listedLine() {
    for (const Json& e : uiSnapshot(world()))
      if (e["path"] == std::string(Notice::kCanvas) + "/" + Notice::kBand + "/Text") return e["text"];
    return {};
  }
  float textAlpha() { return Notice::N->line.get()->color.a; }
};

TEST_F(NoticeTest, ShowsHoldsFadesAndHides) {
  EXPECT_EQ(listedLine(), "");
  Notice::show("Not enough <color=red>gold</color>");
  step();
  EXPECT_EQ(listedLine(), "Not enough <color=red>gold</color>");
  EXPECT_EQ(Notice::shown(), "Not enough <color=red>gold</color>");

  step(static_cast<int>(Notice::kHoldSeconds * 60) - 5);
  EXPECT_FLOAT_EQ(textAlpha(), 1);
  step(static_cast<int>(Notice::kFadeSeconds * 30) + 5);  // halfway through the fade
  EXPECT_GT(textAlpha(), 0.2f);
  EXPECT_LT(textAlpha(), 0.8f);
  step(static_cast<int>(Notice::kFadeSeconds * 30) + 5);
  EXPECT_EQ(listedLine(), "");
  EXPECT_EQ(Notice::shown(), "");
}

TEST_F(NoticeTest, ANewLineReplacesTheOldAndStartsItsTimeAgain) {
  Notice::show("first");
  step(static_cast<int>((Notice::kHoldSeconds + Notice::kFadeSeconds * 0.5f) * 60));
  Notice::show("second");
  step();
  EXPECT_EQ(listedLine(), "second");
  EXPECT_FLOAT_EQ(textAlpha(), 1);
  step(static_cast<int>(Notice::kHoldSeconds * 60) - 5);
  EXPECT_EQ(listedLine(), "second");
}

TEST_F(NoticeTest, LiesOverEveryCanvasAndTakesNoTouch) {
  Notice::show("a line over the buttons");
  step();
  UISystem::layout(world());
  const Rect band = UISystem::rectOf(*Notice::N->band.get());
  ASSERT_GT(band.width, 0);
  // Drawn last: after every other canvas, the tutorial's included.
  const auto shown = UISystem::visibleElements(world());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back()->path(), std::string(Notice::kCanvas) + "/" + Notice::kBand + "/Text");
  // Whatever lies under it still takes the finger.
  const Vec2 middle{band.x + band.width / 2, band.y + band.height / 2};
  GameObject* top = UISystem::hit(middle, true);
  EXPECT_TRUE(top == nullptr || top->path().rfind(Notice::kCanvas, 0) != 0) << top->path();
  EXPECT_FALSE(UISystem::isPointerOverUI(middle) && top == nullptr);
}

}  // namespace
