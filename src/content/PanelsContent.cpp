/*
 * Builds the interface panels over the base and binds their buttons. Small helpers make placed
 * nodes, texts, icons and buttons; the registering functions turn them into templates and sprites
 * stored by path, and the building functions assemble the scene from them. A press travels two
 * ways: through the action name on the UIButton, or through onClick callbacks that show and hide
 * objects. References that other code needs are left in UIElements and BuildingsMain. Registration
 * has to come first, then the base interface and the base scene, and last buildPanelsScene, which
 * makes the windows before the buttons that open them.
 */
#include "content/PanelsContent.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/BuildingsMain.h"
#include "content/UiLayout.h"
#include "online/FeedBack.h"
#include "online/Top.h"
#include "platform/Camera.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/Buttons.h"
#include "ui/CameraControl.h"
#include "ui/ScrollList.h"
#include "ui/SoundButton.h"
#include "ui/TasksView.h"
#include "ui/Translate.h"
#include "ui/TranslateElement.h"
#include "ui/UIElements.h"

namespace {

using ui_layout::Box;
using ui_layout::fill;
using ui_layout::place;

namespace T = panelTemplates;

// ---------------------------------------------------------------- looks

constexpr Color kPanelColor{0.10f, 0.12f, 0.16f, 0.94f};
// Fully opaque, unlike kPanelColor at 0.94, for panels that open over other content.
constexpr Color kSheetColor{0.16f, 0.18f, 0.23f, 1};
constexpr Color kRowColor{0.22f, 0.25f, 0.31f, 1};
// Black at 0.55 alpha darkens what lies behind while leaving it visible; the build menu window and
// the price band use it.
constexpr Color kShade{0, 0, 0, 0.55f};
constexpr Color kInputColor{0.95f, 0.95f, 0.95f, 1};
// Typed text sits on the nearly white kInputColor, so it needs a dark colour of its own.
constexpr Color kDarkText{0.1f, 0.1f, 0.1f, 1};

// Icon names double as file names. registerPanelsContent adds sprites from this table, so a name
// passed to buttonIcon, iconButton or wireIcons has to be listed here too.
constexpr const char* kIcons[] = {
    "hp",   "power", "capacity", "productionTime", "storage", "range",          "damage",  "reload",  "splash",
    "lvl",  "speed", "target",   "upgrade",        "move",    "demolish",       "close",   "save",    "load",
    "home", "send",  "read",     "refresh",        "switch",  "upgradeWarrior", "soundOn", "soundOff"};

// The placement control's markers: a tick that confirms, a cross shown when refused.
constexpr const char* kConfirmSprite = "img/UI/Confirm";
constexpr const char* kCancelSprite = "img/UI/Cancel";

// Registration and lookup both build the path here, so the two cannot drift apart.
std::string iconPath(const char* name) { return std::string("img/UI/Icons/") + name; }
// These button backgrounds are registered by registerPictures in Content.cpp under the same
// prefix; a new background name has to be added to its table, not to kIcons.
std::string buttonSprite(const char* name) { return std::string("img/UI/") + name; }

// ---------------------------------------------------------------- building blocks

// A list that lays its entries out from its top-left corner.
RectTransform* listLayout(GameObject& obj, RectTransform::Layout layout, float spacing) {
  // The object must already have its RectTransform, from place or from addComponent, because the
  // pointer is used at once without a check.
  auto* rt = obj.getComponent<RectTransform>();
  rt->layout = layout;
  rt->spacing = spacing;
  return rt;
}

// Boxes are x, y, width and height within the parent, with y growing upwards: the bottom bar sits
// at y 10 and the side column reaches y 1200. New objects go after their siblings, so the order of
// calls fixes both the child index and what is drawn on top.
GameObject* node(World& world, GameObject& parent, const char* name, Box b) {
  GameObject* obj = world.createObject(name, &parent);
  place(*obj, b);
  return obj;
}

// A panel with a background; hidden until its opener shows it.
GameObject* panel(World& world, GameObject& parent, const char* name, Box b, Color color = kPanelColor) {
  GameObject* obj = node(world, parent, name, b);
  obj->addComponent<Image>()->color = color;
  // Hiding the panel also hides what is added to it later, so the callers can go on filling it.
  obj->setActive(false);
  return obj;
}

// The returned Text is often stored in UIElements, which is how a label whose wording changes
// stays reachable after the scene is built.
Text* text(World& world, GameObject& parent, const char* name, Box b, const std::string& value, int size = 28,
           Text::Align align = Text::Align::Center) {
  GameObject* obj = node(world, parent, name, b);
  auto* t = obj->addComponent<Text>();
  t->text = value;
  t->fontSize = size;
  t->alignment = align;
  return t;
}

// A text over the whole parent (a button's label).
Text* label(World& world, GameObject& parent, const std::string& value, int size = 30) {
  // The child is named "Text" whatever the button is called; a caller that needs another name
  // renames it afterwards, as the level label does.
  GameObject* obj = world.createObject("Text", &parent);
  fill(*obj);
  auto* t = obj->addComponent<Text>();
  t->text = value;
  t->fontSize = size;
  return t;
}

// A static text in the current language.
Text* keyLabel(World& world, GameObject& parent, const char* key, int size = 30) {
  // The text is filled in at once and the key stays with the object in a TranslateElement. Labels
  // made with plain label() carry no key, and those that need a later change are kept in
  // UIElements instead.
  Text* t = label(world, parent, Translate::get(key), size);
  t->gameObject()->addComponent<TranslateElement>()->key = key;
  return t;
}

// The same pairing of text and key as keyLabel, but with its own name and box instead of filling
// the parent.
Text* keyText(World& world, GameObject& parent, const char* name, Box b, const char* key, int size = 30) {
  Text* t = text(world, parent, name, b, Translate::get(key), size);
  t->gameObject()->addComponent<TranslateElement>()->key = key;
  return t;
}

// The sprite may be null, for a picture whose content is chosen later, as in the build menu entry.
Image* picture(World& world, GameObject& parent, const char* name, Box b, const Sprite* sprite) {
  GameObject* obj = node(world, parent, name, b);
  auto* image = obj->addComponent<Image>();
  image->sprite = sprite;
  return image;
}

// An icon drawn on a button; the press goes to the button.
void buttonIcon(World& world, GameObject& button, const char* icon, Box b) {
  Image* image = picture(world, button, "Icon", b, world.sprite(iconPath(icon)));
  image->raycastTarget = false;
}

// A UI button with its Buttons component; `action` names the Buttons method it calls
// ("" for a button that only opens or closes something in the scene).
GameObject* button(World& world, GameObject& parent, const char* name, Box b, const char* action,
                   const char* sprite = "GreenButton") {
  // No child is added here, so the first icon or label a caller adds becomes child 0. The sound
  // and army buttons depend on that.
  GameObject* obj = node(world, parent, name, b);
  obj->addComponent<Image>()->sprite = world.sprite(buttonSprite(sprite));
  // onClickSetActive and closeButton look this component up again to attach callbacks, so they
  // work on objects made by this function.
  obj->addComponent<UIButton>()->action = action;
  obj->addComponent<Buttons>();
  return obj;
}

// A square button with only an icon on it.
GameObject* iconButton(World& world, GameObject& parent, const char* name, Box b, const char* action, const char* icon,
                       const char* sprite = "GreenButton") {
  GameObject* obj = button(world, parent, name, b, action, sprite);
  // The icon takes 70% of the shorter side and is centred. For a 66 by 50 button the side is 35,
  // placed at x 15.5 and y 7.5.
  const float side = std::min(b.w, b.h) * 0.7f;
  buttonIcon(world, *obj, icon, {(b.w - side) / 2, (b.h - side) / 2, side, side});
  return obj;
}

// What the scene binds to a button besides its action: objects shown or hidden.
void onClickSetActive(GameObject& obj, std::initializer_list<std::pair<GameObject*, bool>> targets) {
  // The callback runs long after this call, when the initializer list no longer exists, so the
  // targets are copied. They are held as Ref and looked up at the press, so a target that is gone
  // by then is skipped.
  std::vector<std::pair<Ref<GameObject>, bool>> refs;
  for (const auto& [target, on] : targets) refs.emplace_back(target, on);
  // Callbacks add up rather than replace one another, so a button that already has an action or a
  // callback can be given more objects to switch.
  obj.getComponent<UIButton>()->onClick.emplace_back([refs] {
    for (const auto& [target, on] : refs)
      if (GameObject* t = target.get()) t->setActive(on);
  });
}

// The button has an empty action, so closing is just hiding the listed objects. Anything shown
// along with the panel but not parented to it, such as the price band, has to be listed too.
GameObject* closeButton(World& world, GameObject& parent, Box b, std::initializer_list<GameObject*> hides) {
  GameObject* close = iconButton(world, parent, "Close", b, "", "close", "RedButton");
  // Copied into Refs for the same reason as in onClickSetActive: the list ends with this call, the
  // callback does not.
  std::vector<Ref<GameObject>> refs(hides.begin(), hides.end());
  close->getComponent<UIButton>()->onClick.emplace_back([refs] {
    for (const Ref<GameObject>& target : refs)
      if (GameObject* t = target.get()) t->setActive(false);
  });
  return close;
}

template <class T>
T* findComponent(World& world) {
  // The walk covers the whole tree but keeps the first match; the result is null when no object
  // carries the component, and the callers test for that.
  T* found = nullptr;
  world.root().forEachInTree([&found](GameObject& obj) {
    if (!found) found = obj.getComponent<T>();
  });
  return found;
}

// ---------------------------------------------------------------- templates

// A value row: an icon and a text beside it.
void registerRow(World& world, const char* path, float width, float height) {
  GameObject* row = world.createTemplate(path);
  place(*row, {0, 0, width, height});
  // The icon is a square with a margin of 2 above and below. For a 490 by 44 row it is 40 wide,
  // and the text starts at x 50 with a width of 440.
  GameObject* icon = node(world, *row, "Icon", {0, 2, height - 4, height - 4});
  icon->addComponent<Image>()->raycastTarget = false;
  GameObject* t = node(world, *row, "Text", {height + 6, 0, width - height - 6, height});
  auto* txt = t->addComponent<Text>();
  txt->fontSize = 24;
  txt->alignment = Text::Align::Left;
}

// A price entry: the product's picture, its amount below as child 0 "Text".
void registerPriceEntry(World& world) {
  GameObject* entry = world.createTemplate(T::kPriceEntry);
  place(*entry, {0, 0, 86, 86});
  entry->addComponent<Image>()->raycastTarget = false;
  // The box spans y -4 to 26, so the amount overlaps the lower part of the picture and hangs 4
  // units below the entry.
  text(world, *entry, "Text", {0, -4, 86, 30}, "0", 22);
}

// A build menu entry: a card with the building's picture and name, naming its kind.
void registerBuildMenuEntry(World& world) {
  GameObject* entry = world.createTemplate(T::kBuildMenuEntry);
  place(*entry, {0, 0, 220, 240});
  entry->addComponent<Image>()->color = kRowColor;
  // The entries share this one action; what tells one card from another is the kind it is named
  // by.
  entry->addComponent<UIButton>()->action = "getBuildingInfo";
  entry->addComponent<Buttons>();
  GameObject* body = node(world, *entry, "Panel", {0, 0, 220, 240});
  // The picture lies over the card that carries the UIButton, so it must let presses through.
  picture(world, *body, "Image", {30, 60, 160, 160}, nullptr)->raycastTarget = false;
  text(world, *body, "Text", {5, 5, 210, 50}, "", 24);
}

// A choice entry: a picture that calls its action with its own name.
void registerChoice(World& world, const char* path, float side, const char* action) {
  // The picture object is itself the button: Image, UIButton and Buttons share one object, with no
  // child icon to block a press.
  GameObject* entry = world.createTemplate(path);
  place(*entry, {0, 0, side, side});
  entry->addComponent<Image>();
  entry->addComponent<UIButton>()->action = action;
  entry->addComponent<Buttons>();
}

// A leaderboard row: rank (child 0), name (child 1), value (child 2).
void registerTopRow(World& world) {
  GameObject* row = world.createTemplate(T::kTopRow);
  // The three columns fill the 660 units of the row list in buildTopWindow: 0 to 80, 90 to 510 and
  // 520 to 660. The rows are read by child position, so the order of the texts matters.
  place(*row, {0, 0, 660, 50});
  text(world, *row, "Rank", {0, 0, 80, 50}, "", 26);
  text(world, *row, "Name", {90, 0, 420, 50}, "", 26, Text::Align::Left);
  text(world, *row, "Value", {520, 0, 140, 50}, "", 26, Text::Align::Right);
}

void registerTaskRow(World& world) {
  GameObject* row = world.createTemplate(T::kTaskRow);
  // As wide as the list in buildTasks. The Text is on the row object itself, not on a child.
  place(*row, {0, 0, 660, 70});
  auto* t = row->addComponent<Text>();
  t->fontSize = 22;
  t->alignment = Text::Align::Left;
}

// ---------------------------------------------------------------- main screen

// Sound on or off: the look shows the setting.
void buildSoundButton(World& world, GameObject& all, Box b) {
  // The action is empty because the press is bound straight to SoundButton::toggle below.
  GameObject* sound = button(world, all, "Sound", b, "");
  const float side = std::min(b.w, b.h) * 0.7f;
  const Box icon{(b.w - side) / 2, (b.h - side) / 2, side, side};
  buttonIcon(world, *sound, "soundOn", icon);
  // Both icons are created with the name "Icon" and told apart by index: the first is child 0, the
  // second child 1. A label added before them would shift the indexes and the wrong object would
  // be renamed.
  sound->child(0)->name = "On";
  buttonIcon(world, *sound, "soundOff", icon);
  sound->child(1)->name = "Off";
  auto* toggle = sound->addComponent<SoundButton>();
  // Bound through a Ref, so a press after the component is gone does nothing instead of following
  // a dead pointer.
  sound->getComponent<UIButton>()->onClick.emplace_back([ref = Ref<SoundButton>(toggle)] {
    if (SoundButton* t = ref.get()) t->toggle();
  });
}

// The column of small buttons at the top right, under the building count.
void buildSideColumn(World& world, GameObject& all, GameObject& restartDialog, GameObject& feedback, GameObject& tasks,
                     UIElements& ui) {
  // Both language buttons name the same action and differ in object name and label. The labels are
  // literals, not translation keys. Two widths of 102 and a gap of 6 make the column's 210.
  label(world, *button(world, all, "English", {500, 1150, 102, 50}, "changeLanguage"), "English", 22);
  label(world, *button(world, all, "Russian", {608, 1150, 102, 50}, "changeLanguage"), "Русский", 22);
  iconButton(world, all, "Save", {500, 1090, 66, 50}, "save", "save");
  iconButton(world, all, "Load", {572, 1090, 66, 50}, "load", "load");
  buildSoundButton(world, all, {644, 1090, 66, 50});

  // This button does not restart anything; it opens the dialog whose Confirm button carries the
  // "restart" action.
  GameObject* restart = button(world, all, "Restart", {500, 1030, 210, 50}, "", "RedButton");
  ui.restartText = label(world, *restart, Translate::get("restart"), 26);
  onClickSetActive(*restart, {{&restartDialog, true}});

  GameObject* support = button(world, all, "Support", {500, 970, 210, 50}, "");
  ui.supportText = label(world, *support, Translate::get("support"), 26);
  onClickSetActive(*support, {{&feedback, true}});

  // Unlike its neighbours this one relies on a named action, with no object bound here:
  // buildTopWindow runs later, so there is no window to pass in yet.
  GameObject* top = button(world, all, "Top", {500, 910, 210, 50}, "top");
  ui.topText = label(world, *top, Translate::get("top"), 26);

  GameObject* tasksButton = button(world, all, "Tasks", {500, 850, 210, 50}, "");
  ui.tasksText = label(world, *tasksButton, Translate::get("tasks"), 26);
  onClickSetActive(*tasksButton, {{&tasks, true}});
}

// The two rows of big buttons at the bottom.
void buildBottomBar(World& world, GameObject& all, GameObject& waveDialog, UIElements& ui) {
  // The army button's name holds the order in force ("0" stay, "1" attack); child 0 is
  // the stay look, child 1 the attack look, child 2 the label.
  GameObject* army = button(world, all, "0", {10, 10, 170, 100}, "toAttack", "RedButton");
  // The two icons share one box because one of them is shown at a time.
  buttonIcon(world, *army, "home", {10, 40, 50, 50});
  army->child(0)->name = "Stay";
  buttonIcon(world, *army, "damage", {10, 40, 50, 50});
  army->child(1)->name = "Attack";
  // The starting state has to agree in three places: the name "0", the visible Stay icon and the
  // "stay" label.
  army->child(1)->setActive(false);
  // Added after both icons, which makes it child 2.
  ui.atackText = text(world, *army, "Text", {0, 0, 170, 40}, Translate::get("stay"), 24);

  GameObject* buildings = button(world, all, "Buildings", {190, 10, 340, 100}, "getBuildingsInfo");
  ui.buildingText = label(world, *buildings, Translate::get("building"), 34);

  GameObject* wave = button(world, all, "WaveButton", {540, 10, 170, 100}, "", "RedButton");
  ui.waveText = label(world, *wave, Translate::get("wavestart"), 26);
  // The wave is started by the dialog's Confirm button, so a stray tap here costs nothing.
  onClickSetActive(*wave, {{&waveDialog, true}});
  // The button itself is kept as well as its text, as with the session and match buttons below, so
  // that it can be reached as an object and not just relabelled.
  ui.waveButton = wave;

  GameObject* session = button(world, all, "Session", {10, 120, 345, 70}, "sessionBattleSearsh");
  ui.sessionText = label(world, *session, Translate::get("session"), 26);
  ui.sessionButton = session;
  GameObject* match = button(world, all, "Match", {365, 120, 345, 70}, "setReady");
  ui.matchText = label(world, *match, Translate::get("match"), 26);
  ui.matchButton = match;
}

// ---------------------------------------------------------------- building panel

struct BuildingPanelParts {
  GameObject* panel;
  // Receives the value rows; wireBaseManager hands it over as textTemplateParent.
  GameObject* rows;
  // The switch button itself; its background Image ends up in UIElements as buildingOnOfUI.
  GameObject* onOffSwitch;
};

void buildLaboratoryView(World& world, GameObject& panel) {
  // Covers y 90 to 390 of the panel, which overlaps the cost, the switch and the lower value rows
  // but stays clear of the buttons at y 10 to 80. It is created after those parts, so it is drawn
  // over them when shown.
  GameObject* lab = node(world, panel, "LaboratoryView", {10, 90, 680, 300});
  GameObject* choices = node(world, *lab, "WarriorsUi", {0, 200, 180, 100});
  GameObject* choiceList = node(world, *choices, "List", {0, 0, 180, 100});
  listLayout(*choiceList, RectTransform::Layout::Horizontal, 8);
  GameObject* info = node(world, *lab, "WarriorInfoUi", {190, 0, 490, 300});
  info->addComponent<Image>()->color = kRowColor;
  GameObject* lines = node(world, *info, "Lines", {0, 0, 490, 300});
  listLayout(*lines, RectTransform::Layout::Vertical, 2);
  // Hidden separately from the laboratory view, so the list of warriors can show while no
  // warrior's values do.
  info->setActive(false);
  // Raises the chosen warrior type, not the laboratory: a look of its own beside the
  // panel's upgrade button.
  iconButton(world, *lab, "Upgrade", {0, 0, 180, 90}, "warriorUpdateOk", "upgradeWarrior");
  lab->setActive(false);
}

BuildingPanelParts buildBuildingPanel(World& world, GameObject& all) {
  GameObject* p = panel(world, all, "BuildingPanel", {10, 200, 700, 640}, kSheetColor);

  GameObject* up = node(world, *p, "up", {10, 570, 80, 60});
  up->addComponent<Image>()->color = kRowColor;
  // Renamed from the "Text" that label() gives it.
  label(world, *up, "1", 30)->gameObject()->name = "Lvl";
  GameObject* name = node(world, *p, "BuildingName", {100, 570, 510, 60});
  label(world, *name, "", 32);
  // buildPanelsScene finds this button by the name "Close" to attach more objects to hide, and
  // uses the result unchecked, so the name must stay.
  iconButton(world, *p, "Close", {620, 570, 70, 60}, "buildingViewClose", "close", "RedButton");

  GameObject* product = button(world, *p, "Product", {10, 400, 160, 160}, "getProductionChoise");
  // Takes away the green background that button() sets, leaving the Image free for a product's
  // picture.
  product->getComponent<Image>()->sprite = nullptr;
  GameObject* cost = node(world, *p, "CostUi", {10, 300, 190, 90});
  listLayout(*cost, RectTransform::Layout::Horizontal, 6);

  GameObject* onOff = node(world, *p, "OnOffButtons", {10, 200, 180, 90});
  GameObject* toggle = iconButton(world, *onOff, "Switch", {0, 0, 180, 90}, "productionOn", "switch");

  GameObject* rows = node(world, *p, "Rows", {200, 250, 490, 310});
  listLayout(*rows, RectTransform::Layout::Vertical, 4);

  buildLaboratoryView(world, *p);

  iconButton(world, *p, "Upgrade", {200, 10, 150, 70}, "buildingUpgradeInfo", "upgrade");
  iconButton(world, *p, "Move", {360, 10, 150, 70}, "movePosition", "move");
  iconButton(world, *p, "Demolish", {520, 10, 170, 70}, "buildDestroyMy", "demolish", "RedButton");
  // The parts that are wired later are returned directly, so the wiring does not depend on child
  // positions.
  return {p, rows, toggle};
}

// ---------------------------------------------------------------- build menu

struct BuildInfoParts {
  GameObject* panel;
  GameObject* menu;     // the scrolling window
  // Becomes BuildingsBuildingUI: menu entries belong in this list, not in the window around it.
  GameObject* content;  // the list of entries
};

// Children by position: 0 the picture, 4 the build button (named by the kind shown).
BuildInfoParts buildBuildInfo(World& world, GameObject& all, UIElements& ui) {
  // Opaque: it opens over the building panel, which must not show through.
  GameObject* p = panel(world, all, "BuildInfo", {0, 200, 720, 1000}, kSheetColor);
  picture(world, *p, "Image", {20, 780, 200, 200}, nullptr)->raycastTarget = false;
  GameObject* about = node(world, *p, "About", {240, 920, 380, 60});
  label(world, *about, "", 28);
  GameObject* products = node(world, *p, "Products", {240, 810, 380, 100});
  listLayout(*products, RectTransform::Layout::Horizontal, 8);
  GameObject* rows = node(world, *p, "AboutBuilding", {20, 290, 680, 350});
  listLayout(*rows, RectTransform::Layout::Vertical, 4);
  // Image, About, Products and AboutBuilding come before it as children 0 to 3, which makes this
  // child 4. New parts belong after it.
  GameObject* build = button(world, *p, "Build", {480, 665, 220, 90}, "buildBuilding");
  ui.buildText = label(world, *build, Translate::get("build"), 30);

  GameObject* menu = node(world, *p, "Menu", {10, 10, 700, 260});
  menu->addComponent<Image>()->color = kShade;
  GameObject* content = world.createObject("Content", menu);
  // Set up by hand instead of through node(), because the list hangs from the window's upper left
  // corner.
  auto* rt = content->addComponent<RectTransform>();
  // With both anchors on one point, sizeDelta is the plain size and anchoredPosition the offset
  // from that corner: 10 to the right and 10 down.
  rt->anchorMin = rt->anchorMax = rt->pivot = {0, 1};
  rt->anchoredPosition = {10, -10};
  // Wider than the 700 unit window so that there is something to scroll. Eleven cards of 220 with
  // gaps of 10 take 11 * 220 + 10 * 10 = 2520 units, which fits in 3000.
  rt->sizeDelta = {3000, 240};
  listLayout(*content, RectTransform::Layout::Horizontal, 10);
  // The scroll component sits on the fixed window and is given the list as the part to move.
  menu->addComponent<ScrollList>()->content = rt;
  return {p, menu, content};
}

// ---------------------------------------------------------------- confirmations and choices

GameObject* buildUpgradeDialog(World& world, GameObject& all, UIElements& ui) {
  // Comes without its Cansel button, which also has to hide the price band; addUpgradeCansel adds
  // it once that band exists.
  GameObject* p = panel(world, all, "UpgradePanel", {10, 850, 700, 370});
  ui.sureText = text(world, *p, "Sure", {20, 300, 660, 60}, Translate::get("sure"), 34);
  ui.upgradeBuildingText = text(world, *p, "Question", {20, 230, 660, 60}, Translate::get("upgradeBuilding"), 28);
  // The buttons stay above local y 130 to leave room for the band. The dialog starts at y 850 and
  // the band covers 860 to 960, which is local y 10 to 110.
  GameObject* ok = button(world, *p, "Confirm", {20, 130, 320, 80}, "buildingUpgradeOk");
  ui.confirmText = label(world, *ok, Translate::get("confirm"), 28);
  // The price shows in the band at the bottom (the shared price list).
  return p;
}

void addUpgradeCansel(World& world, GameObject& dialog, GameObject& price, UIElements& ui) {
  GameObject* no = button(world, dialog, "Cansel", {360, 130, 320, 80}, "", "RedButton");
  ui.canselText = label(world, *no, Translate::get("cansel"), 28);
  // The band is a sibling of the dialog, not a child, so hiding the dialog alone would leave the
  // price on screen.
  onClickSetActive(*no, {{&dialog, false}, {&price, false}});
}

GameObject* buildWaveDialog(World& world, GameObject& all, UIElements& ui) {
  GameObject* p = panel(world, all, "WaveDialog", {60, 500, 600, 320});
  ui.sure1Text = text(world, *p, "Sure", {20, 240, 560, 60}, Translate::get("sure"), 34);
  ui.setWaveText = text(world, *p, "Question", {20, 170, 560, 60}, Translate::get("startWave"), 28);
  GameObject* ok = button(world, *p, "Confirm", {20, 30, 270, 90}, "waveStart");
  ui.confirm1Text = label(world, *ok, Translate::get("confirm"), 28);
  // Closing is bound here and the wave is started by the action, so this one press does both.
  onClickSetActive(*ok, {{p, false}});
  GameObject* no = button(world, *p, "Cansel", {310, 30, 270, 90}, "", "RedButton");
  ui.cansel1Text = label(world, *no, Translate::get("cansel"), 28);
  onClickSetActive(*no, {{p, false}});
  return p;
}

GameObject* buildRestartDialog(World& world, GameObject& all) {
  GameObject* p = panel(world, all, "RestartDialog", {60, 500, 600, 320});
  // These texts carry their translation keys, so unlike the wave dialog this one needs no
  // UIElements fields.
  keyText(world, *p, "Sure", {20, 240, 560, 60}, "sure", 34);
  keyText(world, *p, "Question", {20, 170, 560, 60}, "restart", 28);
  // Red marks Confirm here, where the wave dialog has it on Cansel.
  GameObject* ok = button(world, *p, "Confirm", {20, 30, 270, 90}, "restart", "RedButton");
  keyLabel(world, *ok, "confirm", 28);
  onClickSetActive(*ok, {{p, false}});
  GameObject* no = button(world, *p, "Cansel", {310, 30, 270, 90}, "");
  keyLabel(world, *no, "cansel", 28);
  onClickSetActive(*no, {{p, false}});
  return p;
}

// The casern's product choice; its entry list is child 0 / child 0 / child 0.
GameObject* buildProductChoice(World& world, GameObject& all) {
  GameObject* p = panel(world, all, "ProductChoice", {10, 850, 700, 240});
  // Scroll must remain the first child, and Viewport and List the first within theirs, as the
  // entry list is reached by index. The close button is therefore added last.
  GameObject* scroll = node(world, *p, "Scroll", {20, 20, 580, 200});
  GameObject* viewport = node(world, *scroll, "Viewport", {0, 0, 580, 200});
  GameObject* list = node(world, *viewport, "List", {0, 0, 580, 200});
  listLayout(*list, RectTransform::Layout::Horizontal, 20);
  closeButton(world, *p, {620, 160, 70, 60}, {p});
  return p;
}

// The shared price list: a band where the information panel, the upgrade confirmation
// and the laboratory show a price.
GameObject* buildPriceBand(World& world, GameObject& all) {
  // The place suits more than one user. In the information panel, which starts at y 200, it falls
  // at local y 660 to 760: between the rows ending at 640 and the picture starting at 780, and
  // left of the Build button at x 480.
  GameObject* band = node(world, all, "CostProducts", {20, 860, 440, 100});
  band->addComponent<Image>()->color = kShade;
  listLayout(*band, RectTransform::Layout::Horizontal, 8);
  band->setActive(false);
  return band;
}

// ---------------------------------------------------------------- windows

GameObject* buildTopWindow(World& world, GameObject& all) {
  GameObject* p = panel(world, all, "TopWindow", {10, 200, 700, 1000});
  keyText(world, *p, "Title", {20, 930, 580, 60}, "top", 36);
  closeButton(world, *p, {620, 930, 70, 60}, {p});
  iconButton(world, *p, "all", {20, 20, 120, 70}, "getTop", "refresh");
  GameObject* scroll = node(world, *p, "Scroll", {20, 110, 660, 800});
  // Rows are 50 high with 4 between them, so fourteen take 14 * 50 + 13 * 4 = 752 of the 800
  // units.
  GameObject* rows = node(world, *scroll, "Rows", {0, 0, 660, 800});
  listLayout(*rows, RectTransform::Layout::Vertical, 4);
  // Top lives on an object of its own outside the window, so hiding the window does not deactivate
  // it.
  auto* top = world.createObject("Top")->addComponent<Top>();
  top->topParent = rows;
  top->topOnePref = world.loadTemplate(T::kTopRow);
  return p;
}

GameObject* buildFeedback(World& world, GameObject& all, UIElements& ui) {
  GameObject* p = panel(world, all, "FeedBack", {10, 200, 700, 1000});
  Text* info = text(world, *p, "Info", {20, 800, 590, 180}, Translate::getBigText("feedBackText"), 22);
  ui.feedBackText = info;
  closeButton(world, *p, {620, 920, 70, 60}, {p});
  // The outer object supplies the light background and the inner one, also called "Input", holds
  // the field and fills it.
  GameObject* inputBox = node(world, *p, "Input", {20, 560, 660, 220});
  inputBox->addComponent<Image>()->color = kInputColor;
  GameObject* input = world.createObject("Input", inputBox);
  fill(*input);
  auto* field = input->addComponent<InputField>();
  field->color = kDarkText;
  field->characterLimit = 500;
  iconButton(world, *p, "Send", {20, 470, 320, 80}, "feedBackSend", "send");
  iconButton(world, *p, "Read", {360, 470, 320, 80}, "feedBackGet", "read");
  GameObject* view = node(world, *p, "View", {20, 20, 660, 430});
  view->addComponent<Image>()->color = kRowColor;
  // The answers' text fills this inner view, which fills the outer one, so resizing the outer box
  // is enough to resize all three.
  GameObject* inner = world.createObject("View", view);
  fill(*inner);
  GameObject* answers = world.createObject("Text", inner);
  fill(*answers);
  auto* t = answers->addComponent<Text>();
  t->fontSize = 22;
  t->alignment = Text::Align::Left;
  p->addComponent<FeedBack>();
  ui.feedBack = p;
  return p;
}

GameObject* buildTasks(World& world, GameObject& all) {
  GameObject* p = panel(world, all, "TasksPanel", {10, 200, 700, 1000});
  keyText(world, *p, "Title", {20, 930, 580, 60}, "tasks", 36);
  closeButton(world, *p, {620, 930, 70, 60}, {p});
  GameObject* list = node(world, *p, "List", {20, 20, 660, 890});
  listLayout(*list, RectTransform::Layout::Vertical, 8);
  // The view sits on the panel itself, so it is inactive until the Tasks button shows the window.
  auto* view = p->addComponent<TasksView>();
  view->list = list;
  view->rowTemplate = world.loadTemplate(T::kTaskRow);
  return p;
}

// Back to the base from the end-of-match panel.
void addHomeButton(World& world, UIElements& ui) {
  // The end panel hangs on the canvas, not on AllPanel, so its button works while the base
  // interface is hidden. It is made by buildEndMatchPanel, which has to run earlier; without it no
  // button is added.
  if (GameObject* end = ui.endMatchPanel.get())
    iconButton(world, *end, "Home", {260, 300, 200, 110}, "backToHome", "home");
}

// ---------------------------------------------------------------- wiring

void wireIcons(World& world, UIElements& ui) {
  auto icon = [&world](const char* name) { return world.sprite(iconPath(name)); };
  ui.hpIcon = icon("hp");
  ui.powerIcon = icon("power");
  ui.capacityIcon = icon("capacity");
  ui.productionTimeIcon = icon("productionTime");
  ui.storageIcon = icon("storage");
  ui.rangeIcon = icon("range");
  ui.damageIcon = icon("damage");
  ui.reloadIcon = icon("reload");
  ui.splashIcon = icon("splash");
  ui.lvlIcon = icon("lvl");
  ui.speedIcon = icon("speed");
  ui.targetIcon = icon("target");
}

// The control beside a building being placed shows its pictures, not plain squares.
void wirePlacementControl(World& world, BuildingsMain& bm) {
  // The control comes from buildBaseScene. If it or one of its markers is not there, that part is
  // skipped and the rest is still wired.
  GameObject* control = bm.buildingButtons.get();
  if (!control) return;
  for (auto [name, sprite] : {std::pair{"Ok", kConfirmSprite}, std::pair{"Cansel", kCancelSprite}})
    if (GameObject* marker = control->find(name))
      if (Image* image = marker->getComponent<Image>()) {
        image->sprite = world.sprite(sprite);
        // addMarker gave the squares their green and red; white removes that tint so the pictures
        // show in their own colours.
        image->color = Color::white();
      }
}

// The dialogs and the band come as references because they must exist, and the manager is given
// their addresses. The templates are loaded by path, so they must be registered by now.
void wireBaseManager(World& world, BuildingsMain& bm, const BuildingPanelParts& building, const BuildInfoParts& info,
                     GameObject& upgrade, GameObject& choice, GameObject& price) {
  bm.buildingParentView = building.panel;
  bm.textTemplateParent = building.rows;
  bm.textTemplate = world.loadTemplate(T::kValueRow);
  bm.buildingBuildInfoParent = info.panel;
  // The same band that the close and Cansel buttons hide, so the manager must not be given a
  // separate one.
  bm.costProductsParent = &price;
  bm.upgradeParent = &upgrade;
  bm.productionChoiseView = &choice;
  bm.choiseProductTemplate = world.loadTemplate(T::kProductChoice);
  bm.warriorLaboratoryChoise = world.loadTemplate(T::kWarriorChoice);
  wirePlacementControl(world, bm);
}

// The finger scrolls the base by moving the rig around the main camera.
void addCameraControl(World& world) {
  Camera* camera = findComponent<Camera>(world);
  // The check keeps a camera that already has the control from getting a second one, which would
  // scroll the base twice for one finger.
  if (camera && !camera->gameObject()->getComponent<CameraControl>())
    camera->gameObject()->addComponent<CameraControl>();
}

}  // namespace

void registerPanelsContent(World& world) {
  for (const char* name : kIcons) world.addSprite(iconPath(name));
  world.addSprite(kConfirmSprite);
  world.addSprite(kCancelSprite);
  // Both row kinds are 490 wide to match the lists they fill. Six of these at 44 with gaps of 4
  // take 284 of the 310 units in the building panel.
  registerRow(world, T::kValueRow, 490, 44);
  registerRow(world, T::kWarriorParam, 490, 38);
  registerPriceEntry(world);
  registerBuildMenuEntry(world);
  registerChoice(world, T::kProductChoice, 140, "changeProduct");
  // Two entries of 85 with the gap of 8 take 178 of the laboratory list's 180 units.
  registerChoice(world, T::kWarriorChoice, 85, "selectWarriorInLaboratory");
  registerTopRow(world);
  registerTaskRow(world);
}

void buildPanelsScene(World& world, UIElements& ui) {
  GameObject* all = ui.AllPanel.get();
  // buildAllPanel must have run: the panels are children of AllPanel, so without it nothing is
  // built or wired.
  if (!all) return;
  // The language is settled before the panels ask for their texts.
  if (!findComponent<Translate>(world)) world.createObject("Translate")->addComponent<Translate>();

  // Drawn in this order: the main screen's buttons under the panels, the price band and
  // the dialogs over them.
  GameObject* feedback = buildFeedback(world, *all, ui);
  GameObject* tasks = buildTasks(world, *all);
  GameObject* restartDialog = buildRestartDialog(world, *all);
  GameObject* waveDialog = buildWaveDialog(world, *all, ui);
  // The windows are made first so the buttons can open them, then put over the rest.
  buildSideColumn(world, *all, *restartDialog, *feedback, *tasks, ui);
  buildBottomBar(world, *all, *waveDialog, ui);
  BuildingPanelParts building = buildBuildingPanel(world, *all);
  // Made after the building panel so that it is drawn over it.
  BuildInfoParts info = buildBuildInfo(world, *all, ui);
  GameObject* choice = buildProductChoice(world, *all);
  GameObject* upgrade = buildUpgradeDialog(world, *all, ui);
  // Made after the panels and the upgrade dialog, so the price is drawn over whichever of them is
  // asking for it.
  GameObject* price = buildPriceBand(world, *all);
  addUpgradeCansel(world, *upgrade, *price, ui);
  // Closing the building panel takes along the price and the confirmation it opened.
  onClickSetActive(*building.panel->find("Close"), {{upgrade, false}, {price, false}});
  // Also hides the shared band, which would otherwise stay on screen after the panel closes.
  closeButton(world, *info.panel, {640, 920, 70, 70}, {info.panel, price});
  GameObject* top = buildTopWindow(world, *all);
  // Each window in turn moves to the last index, so they end up in the order listed here, with the
  // leaderboard on top.
  for (GameObject* window : {feedback, tasks, restartDialog, waveDialog, top})
    window->setSiblingIndex(all->childCount() - 1);

  ui.buildingOnOfUI = building.onOffSwitch->getComponent<Image>();
  ui.productTemplateUI = world.loadTemplate(T::kPriceEntry);
  ui.warriorsParams = world.loadTemplate(T::kWarriorParam);
  ui.BuildingsBuildingUI = info.content;
  ui.BuildingBuildingUI = world.loadTemplate(T::kBuildMenuEntry);
  wireIcons(world, ui);
  addHomeButton(world, ui);

  // The manager sits on the main camera and is found by searching the tree, so the base scene has
  // to be built first. Without it the panels still exist but are not connected to the base.
  if (BuildingsMain* bm = findComponent<BuildingsMain>(world))
    wireBaseManager(world, *bm, building, info, *upgrade, *choice, *price);
  addCameraControl(world);
}
