// The driver's finger: "press" on buttons, "tap" on scene objects, "pointer" and "type",
// each going through the same input path as a player, and each refusal saying why.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Driver.h"
#include "base/BuildingsMain.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/CameraControl.h"
#include "ui/Training.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

namespace {

class DriverInputTest : public ::testing::Test {
 protected:
  DriverInputTest()
      : dir_(std::filesystem::temp_directory_path() /
             ("kestrune-driver-input-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(dir_);
    GameOptions opts;
    opts.dataDir = dir_;
    opts.language = "English";
    game_ = std::make_unique<Game>(opts);
    driver_ = std::make_unique<Driver>(*game_, 1.0f / 60);
    send(R"({"cmd":"run","seconds":1.2})");  // the base is laid out one second in
  }
  ~DriverInputTest() override {
    driver_.reset();
    game_.reset();
    Input::reset();
    std::filesystem::remove_all(dir_);
  }
  Json send(const std::string& line) { return Json::parse(driver_->handle(line)); }
  void expectRefused(const std::string& line, const std::string& part) {
    Json r = send(line);
    EXPECT_FALSE(r["ok"].get<bool>()) << line;
    EXPECT_NE(r.value("error", "").find(part), std::string::npos) << line << " -> " << r.dump();
  }
  World& world() { return game_->world(); }
  GameObject* at(const std::string& path) { return world().find(path); }

  std::filesystem::path dir_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<Driver> driver_;
};

TEST_F(DriverInputTest, PressTapsTheButtonOfTheActionAndName) {
  Translate::changeLanguage("English");
  Json r = send(R"({"cmd":"press","action":"changeLanguage","name":"Russian"})");
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(r["path"], "Canvas/AllPanel/Russian");
  EXPECT_EQ(Translate::LG, "Russian");
  EXPECT_EQ(UIElements::UI->matchText->text, "МАТЧ");
  // By path: a button bound to no action that opens a panel of the scene.
  r = send(R"({"cmd":"press","path":"Canvas/AllPanel/Tasks"})");
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_TRUE(at("Canvas/AllPanel/TasksPanel")->activeSelf());
}

TEST_F(DriverInputTest, PressRefusesWhatAFingerCouldNotPress) {
  expectRefused(R"({"cmd":"press"})", "\"action\" or \"path\"");
  expectRefused(R"({"cmd":"press","action":"fly"})", "unknown action");
  expectRefused(R"({"cmd":"press","action":7})", "must be a text");
  expectRefused(R"({"cmd":"press","action":"changeLanguage","name":"German"})", "no visible button");
  expectRefused(R"({"cmd":"press","action":"buildingUpgradeInfo"})", "no visible button");  // its panel is closed
  // A window over the button.
  at("Canvas/AllPanel/TasksPanel")->setActive(true);
  expectRefused(R"({"cmd":"press","action":"changeLanguage","name":"Russian"})", "covered by");
  at("Canvas/AllPanel/TasksPanel")->setActive(false);
  // The canvas's input is off (as in one step of the tutorial).
  Translate::changeLanguage("English");
  UIElements::UI->canvas->getComponent<Canvas>()->inputEnabled = false;
  expectRefused(R"({"cmd":"press","action":"changeLanguage","name":"Russian"})", "input is off on the canvas");
  EXPECT_EQ(Translate::LG, "English");
}

// A finger reaches only what is on the screen and inside the window of a scrolling list:
// a card of the build menu scrolled out of its window must be scrolled back first.
TEST_F(DriverInputTest, PressRefusesAButtonOffTheScreenOrOutsideItsScrollingList) {
  ASSERT_TRUE(send(R"({"cmd":"press","action":"getBuildingsInfo"})")["ok"].get<bool>());
  GameObject* content = UIElements::UI->BuildingsBuildingUI.get();
  ASSERT_NE(content, nullptr);
  GameObject* last = content->child(content->childCount() - 1);
  UISystem::layout(world());
  const Rect window = UISystem::rectOf(*content->parent());
  ASSERT_GT(UISystem::rectOf(*last).x, window.x + window.width) << "the last card starts out of the window";
  const std::string pressLast = R"({"cmd":"press","action":"getBuildingInfo","name":")" + last->name + R"("})";
  expectRefused(pressLast, "off the screen");

  // Scrolled so that the card is on the screen but still outside the list's window.
  auto* rect = content->getComponent<RectTransform>();
  const float onScreenBeyondWindow = window.x + window.width + 2 - UISystem::rectOf(*last).x;
  rect->anchoredPosition.x += onScreenBeyondWindow;
  UISystem::layout(world());
  ASSERT_LT(UISystem::rectOf(*last).x, static_cast<float>(Screen::width));
  expectRefused(pressLast, "scroll the list first");

  // Half of the first card out of the window: the finger goes on the half that shows.
  rect->anchoredPosition.x = 0;
  GameObject* first = content->child(0);
  UISystem::layout(world());
  const Rect firstRect = UISystem::rectOf(*first);
  rect->anchoredPosition.x = window.x - firstRect.x - firstRect.width / 2;
  UISystem::layout(world());
  Json r = send(R"({"cmd":"press","action":"getBuildingInfo","name":")" + first->name + R"("})");
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_GT(r["screen"][0].get<float>(), window.x);
}

TEST_F(DriverInputTest, TapTouchesASceneObjectThroughTheCamera) {
  BuildingsMain* bm = BuildingsMain::BM;
  ASSERT_NE(bm, nullptr);
  Json r = send(R"({"cmd":"tap","object":"1","side":"My"})");
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(bm->selectBuilding.get(), at("My/1"));
  EXPECT_TRUE(bm->buildingParentView->activeSelf());

  expectRefused(R"({"cmd":"tap","object":"99"})", "no object \"99\" under \"My\"");
  expectRefused(R"({"cmd":"tap","object":"1","side":"Left"})", "\"side\"");
  // Moved out of the camera's view.
  at("My/1")->transform.setPosition({0, 0, -200});
  expectRefused(R"({"cmd":"tap","object":"1"})", "not on the screen");
}

TEST_F(DriverInputTest, PointerSetsThePointerAndButtonsForTheNextFrame) {
  Json r = send(R"({"cmd":"pointer","screen":[100,200],"primary":"down"})");
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(Input::mousePosition().x, 100);
  EXPECT_TRUE(Input::getMouseButtonDown(0));
  send(R"({"cmd":"step"})");
  EXPECT_FALSE(Input::getMouseButtonDown(0));
  EXPECT_TRUE(Input::getMouseButton(0)) << "still held";
  send(R"({"cmd":"pointer","primary":"up","secondary":"held"})");
  EXPECT_TRUE(Input::getMouseButtonUp(0));
  EXPECT_TRUE(Input::getMouseButton(1));
  EXPECT_FALSE(Input::getMouseButtonDown(1));
  send(R"({"cmd":"step"})");

  // A world point lands where the camera shows it.
  r = send(R"({"cmd":"pointer","world":[10,0,0]})");
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  const Vec3 expected = Camera::main()->worldToScreenPoint({10, 0, 0});
  EXPECT_NEAR(r["screen"][0].get<float>(), expected.x, 1e-3);
  EXPECT_NEAR(r["screen"][1].get<float>(), expected.y, 1e-3);

  // Refusals change nothing.
  const Vec2 before = Input::mousePosition();
  expectRefused(R"({"cmd":"pointer","screen":[1,2],"primary":"pressed"})", "\"primary\"");
  expectRefused(R"({"cmd":"pointer","screen":[1]})", "\"screen\"");
  expectRefused(R"({"cmd":"pointer","screen":[1,"a"]})", "\"screen\"");
  expectRefused(R"({"cmd":"pointer","world":[1,2,3],"screen":[1,2]})", "not both");
  expectRefused(R"({"cmd":"pointer","screen":[1,2],"wheel":"up"})", "\"wheel\"");
  expectRefused(R"({"cmd":"pointer","screen":[1,2],"wheel":1000})", "\"wheel\"");
  EXPECT_EQ(Input::mousePosition().x, before.x);
  EXPECT_FALSE(Input::getMouseButtonDown(0));
}

TEST_F(DriverInputTest, TwoFingersZoomAsTheWheelDoesAndDoNotPan) {
  Training::TR->trainingId = Training::kFinished;
  send(R"({"cmd":"run","seconds":1.5})");  // past the fit of the base laid out at start
  Camera* camera = Camera::main();
  GameObject* rig = camera->gameObject()->parent();
  const Vec3 usual = rig->transform.position();
  const Vec3 back = camera->transform().forward() * -1.0f;
  auto expectAt = [&](float unitsBack, const char* what) {
    const Vec3 want = usual + back * unitsBack, got = rig->transform.position();
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
  };
  auto fingers = [&](float firstY, const std::string& second) {
    Json r = send(R"({"cmd":"pointer","screen":[600,)" + std::to_string(firstY) + R"(],"primary":"held","second":)" +
                  second + "}");
    EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
    send(R"({"cmd":"step"})");
    return r;
  };
  send(R"({"cmd":"pointer","screen":[600,500],"primary":"down"})");
  send(R"({"cmd":"step"})");
  Json r = fingers(500, "[600,800]");  // 300 apart: the pinch starts, nothing moves yet
  EXPECT_EQ(r["second"], Json::array({600, 800}));
  expectAt(0, "a second finger alone");
  fingers(500, "[600,740]");  // 60 pixels nearer together: two notches back
  expectAt(2 * CameraControl::kZoomStep, "pinched in");
  fingers(440, "[600,680]");  // both fingers slide: the same distance, no pan
  expectAt(2 * CameraControl::kZoomStep, "both fingers moved together");
  fingers(440, "[600,5000]");  // far apart: never nearer than the usual height
  expectAt(0, "spread");
  fingers(440, "[600,441]");  // close together: never farther than the wheel goes
  expectAt(CameraControl::kMaxBack, "pinched together");

  // Refusals change nothing; "up" lifts the second finger and the first drags again.
  expectRefused(R"({"cmd":"pointer","second":[1]})", "\"second\"");
  expectRefused(R"({"cmd":"pointer","second":"down"})", "\"second\"");
  EXPECT_TRUE(Input::secondTouch());
  r = send(R"({"cmd":"pointer","second":"up","primary":"up"})");
  EXPECT_FALSE(r.contains("second")) << r.dump();
  EXPECT_FALSE(Input::secondTouch());
  send(R"({"cmd":"step"})");
  expectAt(CameraControl::kMaxBack, "lifted");

  // The first steps of the tutorial hold the camera against a pinch too.
  Training::TR->trainingId = 0;
  const Vec3 held = rig->transform.position();
  send(R"({"cmd":"pointer","screen":[600,500],"primary":"down","second":[600,520]})");
  send(R"({"cmd":"step"})");
  fingers(500, "[600,900]");
  EXPECT_NEAR(rig->transform.position().y, held.y, 1e-4f);
}

// A touch that starts on the interface belongs to it: a second finger added does not zoom,
// as a drag from there does not pan. The same pinch begun on the field does.
TEST_F(DriverInputTest, APinchWhoseFirstFingerIsOnTheInterfaceDoesNotZoom) {
  Training::TR->trainingId = Training::kFinished;
  send(R"({"cmd":"run","seconds":1.5})");
  GameObject* rig = Camera::main()->gameObject()->parent();
  auto fieldPoint = [&] {
    const Json r = send(R"({"cmd":"pointer","world":[0,0,14]})");
    return Vec2{r["screen"][0].get<float>(), r["screen"][1].get<float>()};
  };
  auto buttonPoint = [&] {
    const Rect r = UISystem::rectOf(*at("Canvas/AllPanel/Buildings"));
    return Vec2{r.x + r.width / 2, r.y + r.height / 2};
  };
  // A corner of the build panel's back, where no button lies (the button's tap opened it).
  auto panelPoint = [&] {
    GameObject* panel = at("Canvas/AllPanel/BuildInfo");
    EXPECT_TRUE(panel->activeInHierarchy());
    const Rect r = UISystem::rectOf(*panel);
    const Vec2 p{r.x + 8, r.y + r.height - 8};
    EXPECT_EQ(UISystem::buttonAt(p), nullptr);
    return p;
  };
  const struct {
    const char* what;
    std::function<Vec2()> first;
    bool zooms;
  } cases[] = {
      {"on the field", fieldPoint, true},
      {"on a button", buttonPoint, false},
      {"on a panel", panelPoint, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec2 first = c.first();
    ASSERT_EQ(UISystem::isPointerOverUI(first), !c.zooms) << "the fixture's point";
    const Vec3 before = rig->transform.position();
    send(R"({"cmd":"pointer","screen":[)" + std::to_string(first.x) + "," + std::to_string(first.y) +
         R"(],"primary":"down"})");
    send(R"({"cmd":"step"})");
    // The second finger closes in on the first: a pinch that takes the camera back.
    const float side = first.y > 640 ? -1.0f : 1.0f;
    for (const float apart : {400.0f, 300.0f, 200.0f}) {
      send(R"({"cmd":"pointer","primary":"held","second":[)" + std::to_string(first.x) + "," +
           std::to_string(first.y + side * apart) + "]}");
      send(R"({"cmd":"step"})");
    }
    send(R"({"cmd":"pointer","primary":"up","second":"up"})");
    send(R"({"cmd":"step"})");
    const Vec3 after = rig->transform.position();
    if (c.zooms) {
      EXPECT_GT(after.y, before.y + CameraControl::kZoomStep);
    } else {
      EXPECT_EQ(after.y, before.y);
      EXPECT_EQ(after.z, before.z);
    }
  }
}

TEST_F(DriverInputTest, TypeFillsAShownInputField) {
  const std::string path = "Canvas/AllPanel/FeedBack/Input/Input";
  expectRefused(R"({"cmd":"type","path":")" + path + R"(","text":"hello"})", "not shown");
  ASSERT_TRUE(send(R"({"cmd":"press","path":"Canvas/AllPanel/Support"})")["ok"].get<bool>());
  Json r = send(R"({"cmd":"type","path":")" + path + R"(","text":"hello"})");
  ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  EXPECT_EQ(at(path)->getComponent<InputField>()->text, "hello");
  expectRefused(R"({"cmd":"type","path":"Canvas/AllPanel/Save","text":"x"})", "no input field");
  expectRefused(R"({"cmd":"type","path":")" + path + R"(","text":5})", "\"text\"");
}

}  // namespace
