// The headless UI: layout, hit testing, pointer events and the element helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/Input.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace {

// The inputs of a RectTransform, in the order the brace lists below use: anchors, pivot, position,
// size. Left alone it is a 100 by 100 box centred in its parent.
struct RectSpec {
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{};
  Vec2 sizeDelta{100, 100};
};

void expectRect(const Rect& r, const Rect& want, const std::string& what) {
  EXPECT_FLOAT_EQ(r.x, want.x) << what;
  EXPECT_FLOAT_EQ(r.y, want.y) << what;
  EXPECT_FLOAT_EQ(r.width, want.width) << what;
  EXPECT_FLOAT_EQ(r.height, want.height) << what;
}

class UITest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected numbers below are worked out for this portrait screen, and the canvas covers it
    // fully.
    Screen::width = 720;
    Screen::height = 1280;
    // frame() relies on this: pointer events reach the buttons through world.step.
    UISystem::install(world);
    canvasObj = world.createObject("Canvas");
    canvas = canvasObj->addComponent<Canvas>();
  }

  // Only stores the inputs. Tests call UISystem::layout before they read the screen rectangle.
  GameObject* element(GameObject* parent, const std::string& name, const RectSpec& s) {
    GameObject* o = world.createObject(name, parent);
    auto* rt = o->addComponent<RectTransform>();
    rt->anchorMin = s.anchorMin;
    rt->anchorMax = s.anchorMax;
    rt->pivot = s.pivot;
    rt->anchoredPosition = s.anchoredPosition;
    rt->sizeDelta = s.sizeDelta;
    return o;
  }
  // An element placed by its bottom-left corner in the parent's rectangle.
  GameObject* box(GameObject* parent, const std::string& name, Rect r) {
    // With both anchors and the pivot at the corner, the anchored position is the plain offset and
    // sizeDelta the plain size. A box {10, 10, 20, 20} in a parent at (100, 100) covers 110 to 130
    // both ways.
    return element(parent, name, {{0, 0}, {0, 0}, {0, 0}, {r.x, r.y}, {r.width, r.height}});
  }
  UIButton* button(GameObject* parent, const std::string& name, Rect r) {
    GameObject* o = box(parent, name, r);
    auto* b = o->addComponent<UIButton>();
    // The name is captured by copy, because the handlers outlive this call.
    b->onPointerDown.push_back([this, name] { log.push_back(name + ".down"); });
    b->onClick.push_back([this, name] { log.push_back(name + ".click"); });
    return b;
  }
  // Input is set first and read by the one step that follows. Press and release together make a
  // tap within a single frame; neither makes a mere move.
  void frame(Vec2 pointer, bool press, bool release) {
    Input::setPointer(pointer);
    if (press) Input::press(0);
    if (release) Input::release(0);
    world.step(1.0f / 60);
  }
  // Needs an object with a RectTransform. UISystem::rectOf is the one that also copes with plain
  // children.
  static Rect rectOf(GameObject* o) { return o->getComponent<RectTransform>()->screenRect(); }

  World world;
  GameObject* canvasObj = nullptr;
  Canvas* canvas = nullptr;
  std::vector<std::string> log;
};

// ---------------------------------------------------------------- layout

struct LayoutCase {
  const char* name;
  std::vector<RectSpec> chain;  // each element under the one before, the first under the canvas
  Rect want;                    // of the last one
};

TEST_F(UITest, AnchoredRectanglesFollowTheirParents) {
  // Size is the anchor span times the parent's size plus sizeDelta. The pivot then sits at the
  // anchor point, taken between the two anchors by the pivot's share, plus the anchored position.
  // For "centred and offset" x = 360 + 15 - 100 = 275 and y = 640 - 25 - 50 = 565. The nested top
  // strip has a parent at (160, 340) of 400 by 600: width 400 - 20 = 380, x = 360 - 190 = 170, y =
  // 940 - 10 - 100 = 830. In the last case 720 - 800 is below zero, so the width becomes 0 at the
  // pivot point x = 360.
  const LayoutCase cases[] = {
      {"stretch", {{{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}}}, {0, 0, 720, 1280}},
      {"stretch with insets", {{{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -40}}}, {10, 20, 700, 1240}},
      {"centred fixed size", {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}}}, {260, 590, 200, 100}},
      {"centred and offset", {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {15, -25}, {200, 100}}}, {275, 565, 200, 100}},
      {"top-right corner", {{{1, 1}, {1, 1}, {1, 1}, {-10, -20}, {100, 50}}}, {610, 1210, 100, 50}},
      {"bottom-left corner", {{{0, 0}, {0, 0}, {0, 0}, {30, 40}, {80, 60}}}, {30, 40, 80, 60}},
      {"top strip with pivot off centre", {{{0, 1}, {1, 1}, {0.5f, 1}, {0, -10}, {-20, 100}}}, {10, 1170, 700, 100}},
      {"nested top strip",
       {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 600}},
        {{0, 1}, {1, 1}, {0.5f, 1}, {0, -10}, {-20, 100}}},
       {170, 830, 380, 100}},
      {"nested stretch in a corner box",
       {{{1, 0}, {1, 0}, {1, 0}, {0, 0}, {200, 200}}, {{0, 0}, {0.5f, 1}, {0, 0}, {5, 5}, {0, -10}}},
       {525, 5, 100, 190}},
      {"insets larger than the parent give no area",
       {{{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-800, 0}}},
       {360, 0, 0, 1280}},
  };
  for (const auto& c : cases) {
    GameObject* parent = canvasObj;
    // Each pass hangs the next element under the one just made, so parent ends as the last of the
    // chain, whose rectangle is compared.
    for (const auto& spec : c.chain) parent = element(parent, c.name, spec);
    UISystem::layout(world);
    expectRect(rectOf(parent), c.want, c.name);
    // Destroying the top of the chain takes its descendants along. The empty step ends the frame
    // and really removes them, so child(0) of the next case is the new chain.
    world.destroy(canvasObj->child(0));
    world.step(0);
  }
}

TEST_F(UITest, CanvasCoversTheScreenAndPlainChildrenShareTheirParentsRect) {
  auto* rt = canvasObj->addComponent<RectTransform>();
  rt->sizeDelta = {10, 10};  // a canvas ignores its own anchors
  GameObject* panel = box(canvasObj, "Panel", {100, 200, 300, 400});
  GameObject* plain = world.createObject("Label", panel);
  // A Text takes no hits unless asked to, and hit() is used on it below.
  plain->addComponent<Text>()->raycastTarget = true;
  UISystem::layout(world);
  expectRect(rt->screenRect(), {0, 0, 720, 1280}, "canvas");
  expectRect(UISystem::rectOf(*plain), {100, 200, 300, 400}, "plain child");
  // The panel spans 100 to 400 across, so x = 390 is inside and 401 just past the edge. The panel
  // draws nothing itself, hence the label is what is hit.
  EXPECT_EQ(UISystem::hit({390, 590}), plain);
  EXPECT_EQ(UISystem::hit({401, 590}), nullptr);
}

TEST_F(UITest, ListsPlaceActiveChildrenFromTheTopLeft) {
  GameObject* list = box(canvasObj, "List", {160, 340, 400, 600});
  auto* lrt = list->getComponent<RectTransform>();
  lrt->spacing = 10;
  auto row = [&](const char* name, Vec2 size) {
    // Own anchors and offsets are overridden by the list.
    return element(list, name, {{1, 1}, {1, 1}, {0.5f, 0.5f}, {999, 999}, size});
  };
  GameObject* a = row("a", {400, 100});
  GameObject* hidden = row("hidden", {400, 500});
  GameObject* b = row("b", {300, 50});
  GameObject* c = row("c", {200, 80});
  // Inactive children take no slot and no spacing. Were this 500 high row counted, b and c would
  // land far lower.
  hidden->setActive(false);

  // The top edge of the list is 340 + 600 = 940. Going down: a at 940 - 100 = 840, b at 840 - 10 -
  // 50 = 780, c at 780 - 10 - 80 = 690.
  lrt->layout = RectTransform::Layout::Vertical;
  UISystem::layout(world);
  expectRect(rectOf(a), {160, 840, 400, 100}, "vertical a");
  expectRect(rectOf(b), {160, 780, 300, 50}, "vertical b");
  expectRect(rectOf(c), {160, 690, 200, 80}, "vertical c");

  // The left edges are 160, then 160 + 400 + 10 = 570, then 570 + 300 + 10 = 880. Tops stay
  // aligned at 940, so lower rows get a higher y. The row runs on past the list's right edge at
  // 560 without wrapping.
  lrt->layout = RectTransform::Layout::Horizontal;
  UISystem::layout(world);
  expectRect(rectOf(a), {160, 840, 400, 100}, "horizontal a");
  expectRect(rectOf(b), {570, 890, 300, 50}, "horizontal b");
  expectRect(rectOf(c), {880, 860, 200, 80}, "horizontal c");

  // 400 wide holds three 100-wide cells with 10 between them.
  lrt->layout = RectTransform::Layout::Grid;
  // The children are now a, hidden, b, c, d. Three cells need 320 of the 400, a fourth would need
  // 430, so c opens the second row at y = 840 - 110 = 730.
  hidden->setActive(true);
  // The odd size shows that a grid gives its children the cell size and not their own.
  GameObject* d = row("d", {1, 1});
  UISystem::layout(world);
  expectRect(rectOf(a), {160, 840, 100, 100}, "grid a");
  expectRect(rectOf(hidden), {270, 840, 100, 100}, "grid hidden shown");
  expectRect(rectOf(c), {160, 730, 100, 100}, "grid c");
  expectRect(rectOf(d), {270, 730, 100, 100}, "grid d");

  // A removed row frees its slot at once.
  world.destroy(a);
  // No step comes between: a destroyed child leaves the layout from the destroy call, although it
  // is removed at the end of the frame.
  UISystem::layout(world);
  expectRect(rectOf(hidden), {160, 840, 100, 100}, "grid after removal");
}

// ---------------------------------------------------------------- drawing order and hits

TEST_F(UITest, VisibleElementsAreInDrawingOrder) {
  GameObject* panel = box(canvasObj, "Panel", {0, 0, 100, 100});
  panel->addComponent<Image>();
  GameObject* title = box(panel, "Title", {0, 0, 10, 10});
  title->addComponent<Text>();
  GameObject* group = world.createObject("Group", panel);  // draws nothing itself
  box(group, "Slider", {0, 0, 10, 10})->addComponent<Slider>();
  GameObject* off = box(panel, "Off", {0, 0, 10, 10});
  // A disabled graphic is left out although its object is active.
  off->addComponent<Image>()->enabled = false;
  box(canvasObj, "Hidden", {0, 0, 10, 10})->addComponent<Image>();
  canvasObj->find("Hidden")->setActive(false);

  // Canvases are sorted by sortingOrder (-1, 0, 1) and not by creation. Inside a canvas a parent
  // comes before its children and siblings keep their order.
  GameObject* overlay = world.createObject("Overlay");
  overlay->addComponent<Canvas>()->sortingOrder = 1;
  box(overlay, "Top", {0, 0, 10, 10})->addComponent<UIButton>();
  GameObject* under = world.createObject("Under");
  under->addComponent<Canvas>()->sortingOrder = -1;
  box(under, "Bottom", {0, 0, 10, 10})->addComponent<InputField>();
  GameObject* loose = world.createObject("Loose");  // not under a canvas
  loose->addComponent<Image>();

  std::vector<std::string> paths;
  for (GameObject* o : UISystem::visibleElements(world)) paths.push_back(o->path());
  EXPECT_EQ(paths, (std::vector<std::string>{"Under/Bottom", "Canvas/Panel", "Canvas/Panel/Title",
                                             "Canvas/Panel/Group/Slider", "Overlay/Top"}));

  // The two left over are Under/Bottom and Overlay/Top.
  canvasObj->getComponent<Canvas>()->setEnabled(false);
  EXPECT_EQ(UISystem::visibleElements(world).size(), 2u) << "a switched-off canvas hides its tree";
}

TEST_F(UITest, HitPicksTheTopmostElementThatTakesHits) {
  // The buttons overlap from 150 to 300 both ways, so (200, 200) lies in both and (120, 120) in
  // the lower one alone.
  UIButton* low = button(canvasObj, "low", {100, 100, 200, 200});
  UIButton* high = button(canvasObj, "high", {150, 150, 200, 200});
  const Vec2 both{200, 200};
  EXPECT_EQ(UISystem::hit(both), high->gameObject()) << "the later sibling is drawn on top";
  EXPECT_EQ(UISystem::hit({120, 120}), low->gameObject());
  EXPECT_EQ(UISystem::hit({10, 10}), nullptr);

  // Each switch is turned back on before the next is tried, so every check has a single cause for
  // falling through to the lower button.
  high->setEnabled(false);
  EXPECT_EQ(UISystem::hit(both), low->gameObject()) << "a disabled graphic";
  high->setEnabled(true);
  high->raycastTarget = false;
  EXPECT_EQ(UISystem::hit(both), low->gameObject()) << "raycastTarget off";
  high->raycastTarget = true;
  high->gameObject()->setActive(false);
  EXPECT_EQ(UISystem::hit(both), low->gameObject()) << "an inactive object";
  high->gameObject()->setActive(true);
  // No step follows before the hit test, so objects waiting for removal must be passed over too.
  world.destroy(high->gameObject());
  EXPECT_EQ(UISystem::hit(both), low->gameObject()) << "an object destroyed this frame";

  // A label on top takes no hits by default; a canvas sorted higher wins wherever it is in the scene.
  box(canvasObj, "label", {0, 0, 720, 1280})->addComponent<Text>();
  EXPECT_EQ(UISystem::hit(both), low->gameObject());
  GameObject* front = world.createObject("Front");
  // First in the scene, so its sorting order alone can put it on top.
  front->setSiblingIndex(0);
  front->addComponent<Canvas>()->sortingOrder = 5;
  UIButton* cover = button(front, "cover", {0, 0, 720, 1280});
  EXPECT_EQ(UISystem::hit(both), cover->gameObject());
}

TEST_F(UITest, ACanvasWithInputOffIsNotOverUI) {
  GameObject* hud = world.createObject("Hud");
  auto* hudCanvas = hud->addComponent<Canvas>();
  hudCanvas->sortingOrder = 1;
  hudCanvas->inputEnabled = false;
  // Covers the left half of the screen, including the whole of the base button added next.
  UIButton* hudButton = button(hud, "hud", {0, 0, 360, 1280});
  UIButton* base = button(canvasObj, "base", {0, 0, 100, 100});

  Input::setPointer({300, 300});
  EXPECT_FALSE(UISystem::isPointerOverUI());
  // With false as second argument, canvases whose input is off are searched as well; the default
  // leaves them out.
  EXPECT_EQ(UISystem::hit({300, 300}, false), hudButton->gameObject());
  EXPECT_EQ(UISystem::hit({50, 50}), base->gameObject()) << "the canvas below still takes hits";
  Input::setPointer({50, 50});
  EXPECT_TRUE(UISystem::isPointerOverUI());

  // The HUD button lies under this point and must stay silent. The base button ends at 100, so an
  // empty log speaks for the HUD alone.
  frame({300, 300}, true, true);
  EXPECT_TRUE(log.empty());
  hudCanvas->inputEnabled = true;
  Input::setPointer({300, 300});
  EXPECT_TRUE(UISystem::isPointerOverUI());
}

// ---------------------------------------------------------------- pointer events

TEST_F(UITest, PressAndReleaseOverTheSameButtonClicks) {
  button(canvasObj, "ok", {100, 100, 200, 100});
  frame({150, 150}, true, false);
  EXPECT_EQ(log, (std::vector<std::string>{"ok.down"}));
  frame({160, 140}, false, false);
  // Still inside, near the far corner: a click asks for the same button, not the same point.
  frame({290, 190}, false, true);
  EXPECT_EQ(log, (std::vector<std::string>{"ok.down", "ok.click"}));

  log.clear();
  frame({150, 150}, true, true);
  EXPECT_EQ(log, (std::vector<std::string>{"ok.down", "ok.click"})) << "a tap within one frame";
}

TEST_F(UITest, ReleaseAwayFromThePressedButtonDoesNotClick) {
  button(canvasObj, "a", {0, 0, 100, 100});
  button(canvasObj, "b", {200, 0, 100, 100});
  // Two presses on a, released first over nothing and then over b. Neither button may click, and b
  // gets no down event either.
  frame({50, 50}, true, false);
  frame({500, 500}, false, true);
  frame({50, 50}, true, false);
  frame({250, 50}, false, true);
  EXPECT_EQ(log, (std::vector<std::string>{"a.down", "a.down"}));

  log.clear();
  // The earlier press ended with its release, so no pressed button is remembered here.
  frame({250, 50}, false, true);
  EXPECT_TRUE(log.empty()) << "a release without a press on a button";
}

TEST_F(UITest, PressesBubbleFromChildrenToTheirButton) {
  UIButton* ok = button(canvasObj, "ok", {100, 100, 200, 100});
  GameObject* icon = box(ok->gameObject(), "Icon", {10, 10, 20, 20});
  icon->addComponent<Image>();
  // The icon covers 110 to 130 both ways, so the press lands on it and the release on the bare
  // button. Both resolve to the same button, which makes it a click.
  frame({115, 115}, true, false);
  frame({250, 150}, false, true);
  EXPECT_EQ(log, (std::vector<std::string>{"ok.down", "ok.click"}));
  EXPECT_EQ(UISystem::buttonAt({115, 115}), ok);

  log.clear();
  // The button still blocks the point and is still found, so callers of buttonAt must look at
  // interactable themselves.
  ok->interactable = false;
  frame({115, 115}, true, true);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(UISystem::buttonAt({115, 115}), ok) << "found, but it does not react";
}

TEST_F(UITest, HandlersMayDestroyTheirButtonOrHideIt) {
  UIButton* self = button(canvasObj, "self", {0, 0, 100, 100});
  // Growing a list while it runs can move its storage, so the caller must not rely on references
  // into it.
  for (int i = 0; i < 8; ++i)  // handlers that add handlers while the list runs
    self->onClick.push_back([self] { self->onClick.push_back([] {}); });
  // The handlers after this one still run, because the object lives on until the end of the frame;
  // by then find() no longer sees it.
  self->onClick.push_back([this, self] { world.destroy(self->gameObject()); });
  self->onClick.push_back([this] { log.push_back("after"); });
  frame({50, 50}, true, false);
  frame({50, 50}, false, true);
  EXPECT_EQ(log, (std::vector<std::string>{"self.down", "self.click", "after"}));
  EXPECT_EQ(canvasObj->find("self"), nullptr);
  // A tap where the button was: no remembered press or hit may lead back to the removed object.
  frame({50, 50}, true, true);

  // A press whose handler hides the button gives no click.
  log.clear();
  UIButton* hides = button(canvasObj, "hides", {0, 0, 100, 100});
  // The button is hidden between press and release, so the release finds nothing to click.
  hides->onPointerDown.push_back([hides] { hides->gameObject()->setActive(false); });
  frame({50, 50}, true, false);
  frame({50, 50}, false, true);
  EXPECT_EQ(log, (std::vector<std::string>{"hides.down"}));

  // Nor when it destroys the button.
  log.clear();
  UIButton* gone = button(canvasObj, "gone", {0, 0, 100, 100});
  // The press is remembered across frames while its button is removed at the end of this one, so
  // the release must cope with a button that is gone.
  gone->onPointerDown.push_back([this, gone] { world.destroy(gone->gameObject()); });
  frame({50, 50}, true, false);
  frame({50, 50}, false, true);
  EXPECT_EQ(log, (std::vector<std::string>{"gone.down"}));
}

// ---------------------------------------------------------------- element helpers

TEST(UIText, PlainTextDropsOnlyColourTags) {
  // An opening tag counts when it has a value and a closing bracket. With "<color=<color=red>x"
  // the inner tag is whole and goes, while the broken start before it stays as text.
  const std::pair<std::string, std::string> cases[] = {
      {"<color=lime>+5</color> gold", "+5 gold"},
      {"<color=#FF0000FF>a</color><color=red>b</color>c", "abc"},
      {"<b>bold</b> <size=3>x</size>", "<b>bold</b> <size=3>x</size>"},
      {"1 < 2 > 0", "1 < 2 > 0"},
      {"<color=red", "<color=red"},
      {"<color=>x", "<color=>x"},
      {"<color=<color=red>x", "<color=x"},
      {"Золото: <color=yellow>10</color>", "Золото: 10"},
      {"", ""},
  };
  Text t;
  // One Text serves the whole table, so the result has to follow the current text and not an
  // earlier one.
  for (const auto& [in, want] : cases) {
    t.text = in;
    EXPECT_EQ(t.plainText(), want) << in;
  }
}

TEST(UISlider, ValueStaysInRange) {
  Slider s;
  s.minValue = 2;
  s.maxValue = 10;
  // NaN compares false with every number and would slip through a clamp made of plain comparisons;
  // it must end at the minimum. Infinity is simply too large.
  const std::pair<float, float> cases[] = {{5, 5}, {11, 10}, {-3, 2}, {NAN, 2}, {INFINITY, 10}};
  for (auto [in, want] : cases) {
    s.setValue(in);
    EXPECT_FLOAT_EQ(s.value, want) << in;
  }
  // (4 - 2) / (10 - 2) = 0.25.
  s.setValue(4);
  EXPECT_FLOAT_EQ(s.normalizedValue(), 0.25f);
  // Minimum and maximum are now both 2, so the share would divide by zero; it is 0 instead.
  s.maxValue = 2;
  EXPECT_FLOAT_EQ(s.normalizedValue(), 0) << "an empty range";
}

TEST(UIInputField, LimitCountsCharactersNotBytes) {
  InputField f;
  std::vector<std::string> changes;
  f.onValueChanged = [&](const std::string& s) { changes.push_back(s); };
  // Five Cyrillic letters are ten bytes in UTF-8, so a limit on bytes would cut the word after two
  // and a half letters.
  f.characterLimit = 5;
  f.setText("Привет мир");
  EXPECT_EQ(f.text, "Приве");
  f.setText("Приве");
  EXPECT_EQ(changes, (std::vector<std::string>{"Приве"})) << "an unchanged text is not a change";

  f.characterLimit = 3;
  // The three characters kept take 1, 2 and 4 bytes. The cut falls after the whole emoji, never
  // inside it.
  f.setText("aЖ😀b");
  EXPECT_EQ(f.text, "aЖ😀");
  f.setText("\xff\xd0x\xd0\x96");  // a stray byte and a cut sequence count as one each
  EXPECT_EQ(f.text, "\xff\xd0x");
  // Zero means no limit.
  f.characterLimit = 0;
  f.setText(std::string(300, 'z'));
  EXPECT_EQ(f.text.size(), 300u);
  // Four texts differed from the one before; setting the same text again added nothing.
  EXPECT_EQ(changes.size(), 4u);
}

}  // namespace
