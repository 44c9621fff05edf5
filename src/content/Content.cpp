#include "content/Content.h"

#include <string>

#include "army/Ammo.h"
#include "army/Hp.h"
#include "content/ArmyContent.h"
#include "content/BaseContent.h"
#include "content/PanelsContent.h"
#include "content/ReplayContent.h"
#include "content/TutorialContent.h"
#include "content/UiLayout.h"
#include "content/WavesContent.h"
#include "core/Main.h"
#include "economy/OfflineWork.h"
#include "platform/SocketIO.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/Notice.h"
#include "ui/OpponentName.h"
#include "ui/TranslateElement.h"
#include "ui/UIElements.h"

namespace {

using ui_layout::addRect;

constexpr const char* kStockRowTemplate = "Prefabs/UI/ProductStorage";
constexpr const char* kButtonSprites[] = {"GreenButton", "GreenButtonPress", "RedButton", "RedButtonPress"};
// The pictures of the building kinds, by their catalogue "img" names.
constexpr const char* kBuildingPictures[] = {"Gold mine", "Iron mine", "Gold warehouse", "Iron warehouse",
                                             "Cannon",    "Rocket",    "Mortar",         "Casern",
                                             "Barrack",   "Main",      "Laboratory"};
constexpr const char* kProjectiles[] = {"CannonBall", "Arrow", "Rocket"};

std::string buttonSpritePath(const char* name) { return std::string("img/UI/") + name; }

// Stretched over the whole parent.
RectTransform* addFullRect(GameObject& obj) { return addRect(obj, {0, 0}, {1, 1}, {0, 0}); }

// ---------------------------------------------------------------- templates

void registerPictures(World& world) {
  for (int i = 0; i <= 4; ++i) world.addSprite("img/Products/" + std::to_string(i));
  for (const char* name : kBuildingPictures) world.addSprite(std::string("img/Products/") + name);
  for (const char* name : kButtonSprites) world.addSprite(buttonSpritePath(name));
}

// Hit points and speed are set by the catalogue at launch.
void registerProjectiles(World& world) {
  for (const char* type : kProjectiles) {
    GameObject* t = world.createTemplate(type);
    t->addComponent<Hp>();
    addProjectileParts(world, *t, type);
  }
}

// A stock row: slider (child 0), product picture (child 1), count text (child 2).
void registerStockRow(World& world) {
  GameObject* row = world.createTemplate(kStockRowTemplate);
  addRect(*row, {0, 1}, {0, 1}, {260, 56});
  GameObject* slider = world.createObject("Slider", row);
  addFullRect(*slider);
  slider->addComponent<Slider>();
  GameObject* picture = world.createObject("Image", row);
  addRect(*picture, {0, 0.5f}, {0, 0.5f}, {48, 48}, {0, 0.5f}, {4, 0});
  picture->addComponent<Image>();
  GameObject* count = world.createObject("Count", row);
  addRect(*count, {0, 0}, {1, 1}, {-64, 0}, {1, 0.5f});
  auto* text = count->addComponent<Text>();
  text->text = "0";
  text->alignment = Text::Align::Right;
}

// ---------------------------------------------------------------- scene

// The controller and the shared interface references live on one object.
UIElements& buildMain(World& world, const SceneOptions& options) {
  GameObject* obj = world.createObject("Main");
  obj->addComponent<Main>()->test = options.test;
  return *obj->addComponent<UIElements>();
}

GameObject* buildCanvas(World& world, UIElements& ui) {
  GameObject* canvas = world.createObject("Canvas");
  canvas->addComponent<Canvas>();
  addFullRect(*canvas);
  ui.canvas = canvas;
  return canvas;
}

// The stock list at the top left of the base interface.
void buildStockList(World& world, GameObject& allPanel, UIElements& ui) {
  GameObject* list = world.createObject("Products", &allPanel);
  auto* rt = addRect(*list, {0, 1}, {0, 1}, {260, 180}, {0, 1}, {10, -10});
  rt->layout = RectTransform::Layout::Vertical;
  rt->spacing = 6;
  ui.productsParentUI = list;
  ui.productStorageTemplateUI = world.loadTemplate(kStockRowTemplate);
}

void buildAllPanel(World& world, GameObject& canvas, UIElements& ui) {
  GameObject* panel = world.createObject("AllPanel", &canvas);
  addFullRect(*panel);
  ui.AllPanel = panel;
  buildStockList(world, *panel, ui);
}

Text* addLabel(World& world, GameObject& parent, const char* name, const char* text, float y) {
  GameObject* obj = world.createObject(name, &parent);
  addRect(*obj, {0.5f, 0.5f}, {0.5f, 0.5f}, {600, 120}, {0.5f, 0.5f}, {0, y});
  auto* t = obj->addComponent<Text>();
  t->text = text;
  t->fontSize = 64;
  return t;
}

// Shown when a match ends, in place of the base interface.
void buildEndMatchPanel(World& world, GameObject& canvas, UIElements& ui) {
  GameObject* panel = world.createObject("endMatchPanel", &canvas);
  addFullRect(*panel);
  panel->addComponent<Image>()->color = {0, 0, 0, 0.6f};
  ui.winText = addLabel(world, *panel, "Win", "Win", 200);
  ui.loseText = addLabel(world, *panel, "Lose", "Lose", 200);
  Text* result = addLabel(world, *panel, "Result", "", 20);
  result->fontSize = 30;
  result->gameObject()->getComponent<RectTransform>()->sizeDelta = {660, 160};
  result->gameObject()->addComponent<TranslateElement>();
  ui.resultText = result;
  panel->setActive(false);
  ui.endMatchPanel = panel;
}

void wireButtonSprites(World& world, UIElements& ui) {
  ui.buttonGreenUI = world.sprite(buttonSpritePath("GreenButton"));
  ui.buttonPressGreenUI = world.sprite(buttonSpritePath("GreenButtonPress"));
  ui.buttonRedUI = world.sprite(buttonSpritePath("RedButton"));
  ui.buttonPressRedUI = world.sprite(buttonSpritePath("RedButtonPress"));
}

// The socket.io client of the match connection; Net finds it by this name.
void buildSocketIO(World& world, const SceneOptions& options) {
  world.createObject("SocketIO")->addComponent<SocketIO>()->url = options.gameServer;
}

// Credits the mines for the time the game was away.
void buildOfflineWork(World& world) { world.createObject("OfflineWork")->addComponent<OfflineWork>(); }

// The line that answers a refused action, on its own canvas over everything.
void buildNotice(World& world) {
  GameObject* canvas = world.createObject(Notice::kCanvas);
  auto* c = canvas->addComponent<Canvas>();
  c->sortingOrder = Notice::kSortingOrder;
  c->inputEnabled = false;  // a line never stands between a finger and a button
  addFullRect(*canvas);
  // Near the top, where it covers a dialog's question rather than its buttons, and left
  // of the column of small buttons.
  GameObject* band = world.createObject(Notice::kBand, canvas);
  addRect(*band, {0, 1}, {0, 1}, {480, 76}, {0, 1}, {10, -132});
  auto* image = band->addComponent<Image>();
  image->color = Notice::kBandColor;
  image->raycastTarget = false;
  GameObject* textObj = world.createObject("Text", band);
  addFullRect(*textObj);
  auto* text = textObj->addComponent<Text>();
  text->color = Notice::kTextColor;
  text->fontSize = 26;
  band->setActive(false);
  auto* notice = canvas->addComponent<Notice>();
  notice->band = band;
  notice->line = text;
}

// The opponent's name over their base in a match, under every panel and dialog.
void buildOpponentName(World& world) {
  GameObject* canvas = world.createObject("OpponentName");
  auto* c = canvas->addComponent<Canvas>();
  c->sortingOrder = -1;
  c->inputEnabled = false;  // a name never takes a touch meant for the field
  addFullRect(*canvas);
  GameObject* line = world.createObject("Name", canvas);
  addRect(*line, {0, 0}, {0, 0}, {420, 40}, {0.5f, 0.5f}, {0, 0});
  auto* text = line->addComponent<Text>();
  text->color = {1, 0.86f, 0.8f, 1};
  text->fontSize = 30;
  line->setActive(false);
  canvas->addComponent<OpponentName>()->label = line;
}

}  // namespace

void registerContent(World& world) {
  registerPictures(world);
  registerArmyContent(world);  // effects first: the projectiles carry them
  registerProjectiles(world);
  registerStockRow(world);
  registerBaseContent(world);
  registerPanelsContent(world);
  registerTutorialContent(world);
}

void buildScene(World& world, const SceneOptions& options) {
  UIElements& ui = buildMain(world, options);
  GameObject* canvas = buildCanvas(world, ui);
  buildAllPanel(world, *canvas, ui);
  buildEndMatchPanel(world, *canvas, ui);
  wireButtonSprites(world, ui);
  buildOfflineWork(world);
  buildSocketIO(world, options);
  buildBaseScene(world, ui);
  buildArmyScene(world);
  buildWavesScene(world, ui);
  buildPanelsScene(world, ui);    // wires the base manager: after the base
  buildTutorialScene(world, ui);  // points into the panels: after them
  buildReplayButton(world, ui);
  buildNotice(world);
  buildOpponentName(world);
}
