#include "content/TutorialContent.h"

#include <algorithm>
#include <string>

#include "base/BuildingsMain.h"
#include "base/FollowOnScreen.h"
#include "content/UiLayout.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/Buttons.h"
#include "ui/PointAtElement.h"
#include "ui/Training.h"
#include "ui/Translate.h"
#include "ui/TranslateElement.h"
#include "ui/UIElements.h"

namespace {

using ui_layout::Box;
using ui_layout::fill;
using ui_layout::place;

namespace C = tutorialContent;

constexpr const char* kBubbleSprite = "img/UI/Tutorial/Bubble";
constexpr const char* kPointerSprite = "img/UI/Tutorial/Pointer";
constexpr const char* kHighlightSprite = "img/UI/Tutorial/Highlight";
constexpr const char* kUpgradeIcon = "img/UI/Icons/upgrade";
constexpr Color kBubbleColor{1, 1, 0.92f, 0.96f};
constexpr Color kBubbleText{0.12f, 0.12f, 0.16f, 1};
constexpr Color kPointerColor{1, 0.85f, 0.1f, 1};
constexpr int kNameLimit = 24;

// ---------------------------------------------------------------- where things are
// Screen rectangles (x, y of the lower-left corner, width, height) of the interface the
// steps point at, on the 720 x 1280 screen the panels are laid out for.

// The bubble lies over the middle of the base: below the stock rows and the column of
// small buttons at the top, above the bottom bar and the main building. A bubble with a
// "Next" button is taller and keeps the button's strip clear of its text.
constexpr Box kBubble{20, 650, 680, 190};
constexpr Box kBubbleWithNext{20, 560, 680, 280};
// The wave step opens the wave dialog over the middle: its bubble lies between the
// dialog and the bottom bar.
constexpr Box kBubbleLow{20, 300, 680, 190};
constexpr Box kNextButton{kBubbleWithNext.w - 190, 12, 170, 60};
constexpr float kTextInset = 12;
constexpr Box kBuildingsButton{190, 10, 340, 100};
constexpr Box kBuildButton{480, 865, 220, 90};
constexpr Box kSessionButton{10, 120, 345, 70};
constexpr Box kMatchButton{365, 120, 345, 70};
constexpr Box kUpgradeButton{210, 210, 150, 70};  // in the building panel
constexpr Box kUpgradeConfirm{30, 980, 320, 80};  // in the upgrade confirmation
// Under the bubble and below the wave dialog, so that a player whose name has not reached
// the account service yet can still start waves.
constexpr Box kNameEntry{110, 250, 500, 220};
// A build menu entry by the building's catalogue id.
std::string buildMenuEntryPath(const std::string& id) { return "Canvas/AllPanel/BuildInfo/Menu/Content/" + id; }

constexpr float kPointerSide = 80;
constexpr float kPointerGap = 6;

// Where the main building of a new base stands.
constexpr Vec3 kMainBuilding{10, 0, 0};
constexpr Vec2 kOverBuilding{0, 120};                          // above a building
constexpr const char* kConfirmControl = "buildingButtons/Ok";  // beside the building placed
constexpr const char* kWaveButtonPath = "Canvas/AllPanel/WaveButton";
constexpr const char* kWaveConfirmPath = "Canvas/AllPanel/WaveDialog/Confirm";

// ---------------------------------------------------------------- building blocks

// Pictures and texts of the tutorial do not take touches: the player works the real
// interface through them. Only its own buttons do.
Image* picture(World& world, GameObject& parent, const std::string& name, Box b, const char* sprite, Color color) {
  GameObject* obj = world.createObject(name, &parent);
  place(*obj, b);
  auto* image = obj->addComponent<Image>();
  image->sprite = world.sprite(sprite);
  image->color = color;
  image->raycastTarget = false;
  return image;
}

Text* label(World& world, GameObject& parent, const std::string& name, const std::string& value, int size) {
  GameObject* obj = world.createObject(name, &parent);
  fill(*obj);
  auto* t = obj->addComponent<Text>();
  t->text = value;
  t->fontSize = size;
  return t;
}

GameObject* button(World& world, GameObject& parent, const std::string& name, Box b, const char* action) {
  GameObject* obj = world.createObject(name, &parent);
  place(*obj, b);
  obj->addComponent<Image>()->sprite = world.sprite(kHighlightSprite);
  obj->addComponent<UIButton>()->action = action;
  obj->addComponent<Buttons>();
  return obj;
}

void translated(Text& text, const char* key) { text.gameObject()->addComponent<TranslateElement>()->key = key; }

// The parts of one view are named by the view's number; only view 0 shows at first.
std::string part(int view, const char* kind) { return std::to_string(view) + kind; }
void showFirstViewOnly(GameObject& obj, int view) { obj.setActive(view == 0); }

// ---------------------------------------------------------------- view parts

// The speech bubble of view 0 holds the step's text in "0t"; with a "Next" button the
// text keeps above the button's strip.
GameObject* bubble(World& world, GameObject& step, bool withNext = false, const Box* at = nullptr) {
  const Box box = at ? *at : withNext ? kBubbleWithNext : kBubble;
  Image* back = picture(world, step, part(0, "b"), box, kBubbleSprite, kBubbleColor);
  GameObject& b = *back->gameObject();
  const float bottom = withNext ? kNextButton.y + kNextButton.h + 4 : kTextInset;
  GameObject* textObj = world.createObject(part(0, "t"), &b);
  place(*textObj, {kTextInset, bottom, box.w - 2 * kTextInset, box.h - bottom - kTextInset});
  auto* t = textObj->addComponent<Text>();
  t->fontSize = 28;
  t->color = kBubbleText;
  return &b;
}

// A step with no views moves on when the player has read it.
void nextButton(World& world, GameObject& bubbleObj) {
  GameObject* next = button(world, bubbleObj, C::kNextButton, kNextButton, "checkReady");
  translated(*label(world, *next, "Text", Translate::get("ok"), 26), "ok");
}

// A pointer over an element of the interface wherever it is (an entry of the scrolled
// build menu, the confirm control beside a building); over `preferred` while it shows.
void pointerAtElement(World& world, GameObject& step, int view, const std::string& path,
                      const std::string& preferred = {}) {
  Image* p = picture(world, step, part(view, "p"), {0, 0, kPointerSide, kPointerSide}, kPointerSprite, kPointerColor);
  auto* follow = p->gameObject()->addComponent<PointAtElement>();
  follow->targetPath = path;
  follow->preferredPath = preferred;
  follow->gap = kPointerGap;
  showFirstViewOnly(*p->gameObject(), view);
}

// A pointer just above a rectangle of the interface.
void pointerAt(World& world, GameObject& step, int view, Box target) {
  const Box b{target.x + (target.w - kPointerSide) / 2, target.y + target.h + kPointerGap, kPointerSide, kPointerSide};
  Image* p = picture(world, step, part(view, "p"), b, kPointerSprite, kPointerColor);
  showFirstViewOnly(*p->gameObject(), view);
}

// A pointer that stays over a point of the base as the camera moves.
void pointerOver(World& world, GameObject& step, int view, Vec3 worldPoint, Vec2 offset) {
  GameObject* p = world.createObject(part(view, "p"), &step);
  p->transform.setLocalPosition(worldPoint);  // the step view sits at the origin
  p->addComponent<FollowOnScreen>();
  picture(world, *p, "Arrow", {offset.x - kPointerSide / 2, offset.y, kPointerSide, kPointerSide}, kPointerSprite,
          kPointerColor);
  showFirstViewOnly(*p, view);
}

// A highlighted copy of an interface button, usable while the interface has no input.
GameObject* highlighted(World& world, GameObject& step, int view, Box b, const char* action, const char* key) {
  GameObject* bt = button(world, step, part(view, "bt"), b, action);
  translated(*label(world, *bt, "Text", Translate::get(key), 28), key);
  showFirstViewOnly(*bt, view);
  return bt;
}

// A highlighted copy of an icon button: the same icon as the button it stands for.
GameObject* highlightedIcon(World& world, GameObject& step, int view, Box b, const char* action, const char* icon) {
  GameObject* bt = button(world, step, part(view, "bt"), b, action);
  const float side = std::min(b.w, b.h) * 0.7f;
  picture(world, *bt, "Icon", {(b.w - side) / 2, (b.h - side) / 2, side, side}, icon, Color::white());
  showFirstViewOnly(*bt, view);
  return bt;
}

GameObject* stepTemplate(World& world, int step) {
  GameObject* t = world.createTemplate(Training::kTemplatePath + std::to_string(step), "Task" + std::to_string(step));
  fill(*t);
  return t;
}

// ---------------------------------------------------------------- steps

// Buying a building: the build menu button, the building's entry, the build button,
// then the confirm control beside the building where the tutorial put it.
void registerBuildingStep(World& world, int step, const std::string& id) {
  GameObject* s = stepTemplate(world, step);
  bubble(world, *s);
  pointerAt(world, *s, 0, kBuildingsButton);
  pointerAtElement(world, *s, 1, buildMenuEntryPath(id));
  pointerAt(world, *s, 2, kBuildButton);
  pointerAtElement(world, *s, 3, kConfirmControl);
}

// The main building's upgrade: a touch on it, then the panel's upgrade button and the
// confirmation, highlighted on the tutorial's canvas since the interface has no input.
void registerUpgradeStep(World& world, int step) {
  GameObject* s = stepTemplate(world, step);
  bubble(world, *s);
  pointerOver(world, *s, 0, kMainBuilding, kOverBuilding);
  highlightedIcon(world, *s, 1, kUpgradeButton, "buildingUpgradeInfo", kUpgradeIcon);
  pointerAt(world, *s, 1, kUpgradeButton);
  highlighted(world, *s, 2, kUpgradeConfirm, "buildingUpgradeOk", "confirm");
  pointerAt(world, *s, 2, kUpgradeConfirm);
}

// A step that only shows a button of the main screen and is passed with "Next".
void registerShowStep(World& world, int step, Box target) {
  GameObject* s = stepTemplate(world, step);
  nextButton(world, *bubble(world, *s, true));
  pointerAt(world, *s, 0, target);
}

// The name entry: "Input" holds the field "Input" and the button "Button_Confirm".
void registerNameStep(World& world, int step) {
  GameObject* s = stepTemplate(world, step);
  bubble(world, *s);
  GameObject* entry = world.createObject("Input", s);
  place(*entry, kNameEntry);
  entry->addComponent<Image>()->color = kBubbleColor;
  GameObject* fieldObj = world.createObject("Input", entry);
  place(*fieldObj, {20, 120, kNameEntry.w - 40, 80});
  auto* field = fieldObj->addComponent<InputField>();
  field->color = kBubbleText;  // the name reads dark on the entry's light field
  field->characterLimit = kNameLimit;
  GameObject* confirm = button(world, *entry, "Button_Confirm", {(kNameEntry.w - 240) / 2, 20, 240, 80}, "setLogin");
  label(world, *confirm, "Text", Translate::get("ok"), 28);
}

void registerSteps(World& world) {
  registerBuildingStep(world, 0, "0");  // gold mine
  registerBuildingStep(world, 1, "1");  // iron mine
  registerBuildingStep(world, 2, "7");  // iron warehouse
  registerBuildingStep(world, 3, "4");  // casern
  registerBuildingStep(world, 4, "5");  // barrack
  registerUpgradeStep(world, 5);
  registerBuildingStep(world, 6, "9");  // cannon
  registerShowStep(world, 7, kSessionButton);
  registerShowStep(world, 8, kMatchButton);
  registerNameStep(world, 9);
  // Passed by starting a wave: the pointer goes from the wave button to the dialog's
  // confirmation once it opens, and the bubble leaves the dialog free.
  GameObject* waves = stepTemplate(world, 10);
  bubble(world, *waves, false, &kBubbleLow);
  pointerAtElement(world, *waves, 0, kWaveButtonPath, kWaveConfirmPath);
}

// ---------------------------------------------------------------- scene

// A canvas of its own over the interface: its buttons still work while the interface's
// input is off, and it is drawn over the placement control.
GameObject* buildHolder(World& world) {
  GameObject* holder = world.createObject(C::kHolder);
  holder->addComponent<Canvas>()->sortingOrder = C::kHolderSortingOrder;
  fill(*holder);
  world.createObject("Placeholder", holder);  // the first step view takes its place
  holder->setActive(false);
  return holder;
}

}  // namespace

void registerTutorialContent(World& world) {
  world.addSprite(kBubbleSprite);
  world.addSprite(kPointerSprite);
  world.addSprite(kHighlightSprite);
  registerSteps(world);
}

void buildTutorialScene(World& world, UIElements& ui) {
  GameObject* holder = buildHolder(world);
  // The scene wakes its objects together after loading, so the references are in place
  // when the tutorial first shows a step.
  auto* tr = world.createObject(C::kTrainingObject)->addComponent<Training>();
  tr->parent = holder;
  tr->canvas = ui.canvas;
  tr->buildingsContent = ui.BuildingsBuildingUI;
}
