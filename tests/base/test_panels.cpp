// The building panel with its value rows and next gains, the build menu, its information
// panel, the casern's product choice, and buying a building through the driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Driver.h"
#include "base/BaseFixture.h"
#include "core/Assembling.h"
#include "army/Laboratory.h"
#include "economy/Parade.h"
#include "economy/Production.h"
#include "online/Net.h"
#include "platform/UI.h"
#include "ui/Buttons.h"
#include "ui/Notice.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

namespace {

// Opens the panels of a launched base and reads back what they show: rows, icons, prices, names
// and switches. The PanelsTest cases mostly call BuildingsMain and the button methods directly,
// while PanelsDriverTest presses buttons by sending JSON lines to a Driver on the same game. A
// rebuilt list keeps its old entries as dead children until a step has run, so the reading helpers
// skip what is not alive, and a test steps before it takes a child by its index. Language, match
// state and notice line are shared by the whole game, so tests set or restore them around their
// checks.
constexpr const char* kLime = " <color=lime>\u25B2";

class PanelsTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    Translate::changeLanguage("English");
  }
  void start(bool test = false) {
    launch(test);
    // Set again after the launch, so the English texts expected below do not depend on what
    // launching did to the language.
    Translate::changeLanguage("English");
  }
  // Finds the first building of a kind. Buildings are keyed by name, which is not the kind: the
  // main building of a new base is named "1" and has kind "6". References whose object is gone are
  // passed over.
  GameObject* ofKind(const std::string& id) {
    for (const auto& [name, ref] : bm().buildings)
      if (GameObject* obj = ref.get(); obj && record(obj).id == id) return obj;
    return nullptr;
  }
  GameObject* panel() { return bm().buildingParentView.get(); }
  GameObject* info() { return bm().buildingBuildInfoParent.get(); }

  // The texts (or the sprites) of the live children of a list.
  static std::vector<std::string> rowTexts(GameObject* list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list->childCount(); ++i)
      if (GameObject* row = list->child(i); row->alive()) out.push_back(row->find("Text")->getComponent<Text>()->text);
    return out;
  }
  // Walks the list in the same order as rowTexts, so an icon and a text at the same position
  // belong to one row.
  static std::vector<const Sprite*> rowIcons(GameObject* list) {
    std::vector<const Sprite*> out;
    for (size_t i = 0; i < list->childCount(); ++i)
      if (GameObject* row = list->child(i); row->alive())
        out.push_back(row->find("Icon")->getComponent<Image>()->sprite);
    return out;
  }
  // Goes by alive, not by active, so a hidden entry is still listed.
  static std::vector<std::string> names(GameObject* list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list->childCount(); ++i)
      if (GameObject* c = list->child(i); c->alive()) out.push_back(c->name);
    return out;
  }
  // Amounts of a price list: the "Text" of each entry, "" when hidden.
  static std::vector<std::string> amounts(GameObject* list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list->childCount(); ++i)
      if (GameObject* e = list->child(i); e->alive()) {
        // The amount is the first child of an entry. A hidden one gives "" and still counts, so a
        // list holding just "" means one product shown without its amount.
        GameObject* t = e->child(0);
        out.push_back(t->activeSelf() ? t->getComponent<Text>()->text : "");
      }
    return out;
  }
  // The view is built from selectBuilding, so the selection has to come first. The rows are read
  // without a step, which works because the rows of an earlier view are already dead and are
  // skipped.
  std::vector<std::string> openRows(GameObject* building) {
    bm().selectBuilding = building;
    bm().buildingView();
    return rowTexts(bm().textTemplateParent.get());
  }
  // Builds the coloured tail of a row: gain("50") gives a space and then a lime arrow with 50.
  static std::string gain(const std::string& v) { return kLime + v + "</color>"; }
};

TEST_F(PanelsTest, AGoldMineShowsItsValuesAndTheNextGains) {
  start();
  ASSERT_NE(BuildingBuilder::BB->build("0", false, {2, 0, 4}, "", 0, false), nullptr);
  // Building leaves the new mine selected, which is how the test gets hold of it.
  GameObject* mine = bm().selectBuilding.get();
  const std::vector<std::string> rows = openRows(mine);
  // The gain is the difference to the next level, so a time that gets shorter shows a negative
  // one: 5 seconds with -0.32.
  EXPECT_EQ(rows, (std::vector<std::string>{"HP - 500" + gain("50"), "Power 2" + gain("0.29"),
                                            "Production time 5 <color=lime>\u25B2-0.32</color>"}));
  const UIElements& ui = *UIElements::UI;
  EXPECT_EQ(rowIcons(bm().textTemplateParent.get()),
            (std::vector<const Sprite*>{ui.hpIcon, ui.powerIcon, ui.productionTimeIcon}));
  EXPECT_TRUE(panel()->activeSelf());
  EXPECT_EQ(panel()->find("up/Lvl")->getComponent<Text>()->text, "1");
  EXPECT_EQ(panel()->find("BuildingName/Text")->getComponent<Text>()->text, "Gold mine");
  GameObject* product = panel()->find("Product");
  EXPECT_EQ(product->getComponent<Image>()->sprite, Assembling::products.at("0").img);
  EXPECT_FALSE(product->getComponent<UIButton>()->enabled) << "only the casern's product opens a choice";
  EXPECT_FALSE(panel()->find("CostUi")->activeSelf());
  EXPECT_TRUE(panel()->find("OnOffButtons")->activeSelf());
  EXPECT_FALSE(panel()->find("LaboratoryView")->activeSelf());
  EXPECT_EQ(ui.buildingOnOfUI->sprite, ui.buttonGreenUI) << "the switch shows the mine running";

  Net::N->inMatch = true;
  // Power 2 becomes 20, but the gain of 0.29 becomes 2.94 and not 2.90: the factor is applied
  // before the rounding for display.
  Net::N->typeMatch = 1;  // a session battle makes ten times as much
  EXPECT_EQ(openRows(mine)[1], "Power 20" + gain("2.94"));
  // Put back before the upgrade, so that the rows below are those of peace time.
  Net::N->inMatch = false;
  Net::N->typeMatch = 0;

  // Rebuilt after an upgrade: the new health and the gain of the next level.
  bm().buildingUpgradeOk();
  step();
  // Health went up by the 50 promised above, and the next level now promises 100: the gain is
  // worked out anew for each level.
  EXPECT_EQ(rowTexts(bm().textTemplateParent.get())[0], "HP - 550" + gain("100"));
  EXPECT_EQ(panel()->find("up/Lvl")->getComponent<Text>()->text, "2");
}

TEST_F(PanelsTest, EachKindShowsItsOwnRows) {
  // The test base is used because it already has a building of each kind looked at here.
  start(/*test=*/true);
  struct Case {
    const char* id;
    std::vector<std::string> rows;
  } cases[] = {
      {"6", {"HP - 2000" + gain("300"), "Count buildings 7" + gain("1")}},
      {"5", {"HP - 500" + gain("110"), "Capacity 0 / 5" + gain("0")}},
      {"3",
       {"HP - 1500" + gain("100"), "Attack radius 15" + gain("0.2"), "Damage 70" + gain("0.6"),
        "Reload 4 <color=lime>\u25B2-0.1</color>", "Splash 7" + gain("0")}},
      {"4", {"HP - 700" + gain("120"), "Production time 4 <color=lime>\u25B2-0.25</color>"}},
      {"8", {"HP - 1200" + gain("100")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    GameObject* b = ofKind(c.id);
    ASSERT_NE(b, nullptr);
    // Whole lists are compared, so a missing, extra or misplaced row fails too. A gain of zero is
    // still written, as with the barrack's capacity.
    EXPECT_EQ(openRows(b), c.rows);
    step();
  }
  // A warehouse: how full it is of how much, and what the next level adds.
  const std::string storage = openRows(ofKind("7"))[1];
  // rfind with position 0 returns 0 only when the text starts with the given words. The stored
  // amount is left open; the start, the capacity of 500 and the gain of 28 are checked.
  EXPECT_EQ(storage.rfind("Storage ", 0), 0u) << storage;
  EXPECT_NE(storage.find(" / 500" + gain("28")), std::string::npos) << storage;
}

TEST_F(PanelsTest, TheCasernShowsItsTokenWithItsPriceAndOffersTheChoice) {
  start(/*test=*/true);
  GameObject* casern = ofKind("4");
  openRows(casern);
  step();
  GameObject* product = panel()->find("Product");
  EXPECT_EQ(product->getComponent<Image>()->sprite, Assembling::products.at("3").img);
  EXPECT_TRUE(product->getComponent<UIButton>()->enabled);
  EXPECT_TRUE(product->getComponent<Buttons>()->enabled);
  EXPECT_TRUE(panel()->find("CostUi")->activeSelf());
  // One entry for each product in the price of token "3"; the choice of token "4" below changes
  // them to 25 and 15.
  EXPECT_EQ(amounts(panel()->find("CostUi")), (std::vector<std::string>{"15", "10"}));

  product->getComponent<Buttons>()->getProductionChoise();
  GameObject* choice = bm().productionChoiseView.get();
  EXPECT_TRUE(choice->activeSelf());
  // The entries sit three levels down inside the choice view.
  GameObject* list = choice->child(0)->child(0)->child(0);
  // Needed before child(1) is used: names() skips dead entries, but an index counts them, so
  // leftovers would shift it.
  step();
  ASSERT_EQ(names(list), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(list->child(1)->getComponent<Image>()->sprite, Assembling::products.at("4").img);

  list->child(1)->getComponent<Buttons>()->changeProduct();
  // The choice rebuilds the panel; after this step only the new price entries are left to read.
  step();
  EXPECT_EQ(casern->getComponent<Production>()->product->id, "4");
  EXPECT_FALSE(choice->activeSelf());
  EXPECT_EQ(product->getComponent<Image>()->sprite, Assembling::products.at("4").img) << "the panel is rebuilt";
  EXPECT_EQ(amounts(panel()->find("CostUi")), (std::vector<std::string>{"25", "15"}));
}

TEST_F(PanelsTest, TheBuildMenuListsEveryKindInCatalogueOrderButTheStandingMainBuilding) {
  start();
  GameObject* list = UIElements::UI->BuildingsBuildingUI.get();
  step();
  // The order is the catalogue's, not a numeric one. The main building "6" is in the list although
  // its entry is hidden, because names() does not look at the active flag.
  const std::vector<std::string> order = {"0", "1", "2", "7", "9", "10", "3", "4", "5", "6", "8"};
  EXPECT_EQ(names(list), order);
  GameObject* main = list->find("6");
  EXPECT_EQ(bm().mainBuildingButton.get(), main);
  EXPECT_FALSE(main->activeSelf()) << "a main building stands";
  GameObject* casern = list->find("4");
  EXPECT_EQ(casern->find("Panel/Text")->getComponent<Text>()->text, "Casern");
  EXPECT_EQ(casern->find("Panel/Image")->getComponent<Image>()->sprite, Assembling::buildings.at("4").img);
  // The entry carries the name of the action that a press runs, and its own name is the kind to
  // show.
  EXPECT_EQ(casern->getComponent<UIButton>()->action, "getBuildingInfo");

  Translate::changeLanguage("Russian");
  bm().loadBuildingUI();
  step();
  EXPECT_EQ(list->find("4")->find("Panel/Text")->getComponent<Text>()->text, "Казарма");
  // Eleven entries before and after: loading the menu again replaces the old entries.
  EXPECT_EQ(names(list).size(), order.size()) << "rebuilt, not added to";

  // A base that has lost its main building can build one again.
  for (const auto& [name, ref] : bm().buildings)
    if (GameObject* obj = ref.get(); obj && record(obj).hasS("main")) world().destroy(obj);
  // The main building was destroyed in the world without a loss notice, so its entry can only come
  // back through the reload that follows.
  step();
  bm().loadBuildingUI();
  step();
  EXPECT_TRUE(list->find("6")->activeSelf());
}

TEST_F(PanelsTest, TheInformationPanelShowsAKindWithThePriceOfTheNextCopy) {
  start();  // a new game: a gold warehouse and the main building
  // Opens the information panel on the first kind of the catalogue, "0", with no kind named.
  bm().getBuildingsInfo();
  step();
  ASSERT_TRUE(info()->activeSelf());
  EXPECT_EQ(info()->child(0)->getComponent<Image>()->sprite, Assembling::buildings.at("0").img);
  // The button's own name is the kind it will buy, so it has to change with each kind shown.
  EXPECT_EQ(info()->child(4)->name, "0") << "the build button builds what is shown";
  EXPECT_EQ(info()->child(4)->getComponent<UIButton>()->action, "buildBuilding");
  EXPECT_EQ(info()->find("About/Text")->getComponent<Text>()->text, "Production");
  EXPECT_EQ(amounts(info()->find("Products")), std::vector<std::string>{""}) << "icons only";
  // The rows are those of a first-level copy and carry no gain, unlike the rows of a standing
  // building.
  EXPECT_EQ(rowTexts(info()->find("AboutBuilding")),
            (std::vector<std::string>{"HP - 500", "Power 1", "Production time 5"}));
  EXPECT_TRUE(bm().costProductsParent->activeSelf());
  EXPECT_EQ(amounts(bm().costProductsParent.get()), std::vector<std::string>{"90"});

  // The second gold warehouse costs the level-2 price.
  bm().getBuildingInfo("2");
  step();
  EXPECT_EQ(info()->child(4)->name, "2");
  EXPECT_EQ(info()->find("About/Text")->getComponent<Text>()->text, "Keep");
  GameObject* products = info()->find("Products");
  ASSERT_EQ(names(products).size(), 1u);
  // The last child is taken because entries of the kind shown before may still come ahead of it;
  // the check above has made sure that one live entry exists.
  EXPECT_EQ(products->child(products->childCount() - 1)->getComponent<Image>()->sprite,
            Assembling::products.at("0").img);
  EXPECT_EQ(rowTexts(info()->find("AboutBuilding")), (std::vector<std::string>{"HP - 800", "Storage 1000"}));
  // The starting warehouse already counts as the first copy, so this one costs 240, whereas the
  // first gold mine above cost its level-1 price of 90.
  EXPECT_EQ(amounts(bm().costProductsParent.get()), std::vector<std::string>{"240"});

  struct Case {
    const char* id;
    std::vector<std::string> rows;
  } cases[] = {
      {"3", {"HP - 1500", "Attack radius 15", "Damage 70", "Reload 4", "Splash 7"}},
      {"6", {"HP - 2000", "Count buildings 7"}},
      {"5", {"HP - 500", "Capacity 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    bm().getBuildingInfo(c.id);
    step();
    EXPECT_EQ(rowTexts(info()->find("AboutBuilding")), c.rows);
    // These kinds make and keep no product, so both the heading and the product list are hidden
    // and not merely left empty.
    EXPECT_FALSE(info()->find("About")->activeSelf());
    EXPECT_FALSE(info()->find("Products")->activeSelf());
  }

  Net::N->inMatch = true;
  Net::N->typeMatch = 1;
  bm().getBuildingInfo("0");
  step();
  // Ten times the Power 1 shown in peace time: the information panel uses the same factor as the
  // panel of a standing mine.
  EXPECT_EQ(rowTexts(info()->find("AboutBuilding"))[1], "Power 10");
  Net::N->inMatch = false;
  Net::N->typeMatch = 0;
}

TEST_F(PanelsTest, NothingOpensWhileABuildingIsBeingPlaced) {
  start();
  // Stands for a placement in progress; while it is set, the request to open the menu has no
  // effect.
  bm().buildingMove = true;
  bm().getBuildingsInfo();
  EXPECT_FALSE(info()->activeSelf());
}

TEST_F(PanelsTest, ProductListsShowPicturesAndWholeAmounts) {
  start();
  GameObject* list = world().createObject("List", UIElements::UI->AllPanel.get());
  // The last argument hides the amounts. 12.9 is shown as 12, so the fraction is cut and not
  // rounded, and "1" stays ahead of "0": the order is that of insertion, not of the keys.
  bm().loadProductsUI(OrderedMap<Product>{{"1", Product("1", 12.9f)}, {"0", Product("0", 3)}}, list, false);
  EXPECT_EQ(amounts(list), (std::vector<std::string>{"12", "3"}));
  EXPECT_EQ(list->child(0)->getComponent<Image>()->sprite, Assembling::products.at("1").img);
  // The same list is filled again with one product; a single entry afterwards shows that the first
  // two were removed.
  bm().loadProductsUI(OrderedMap<Product>{{"0", Product("0", 3)}}, list, true);
  step();
  EXPECT_EQ(amounts(list), std::vector<std::string>{""}) << "emptied first, amounts hidden";
}

// What a script does to buy a building and put it down: the example of the driver's
// reference.
TEST_F(PanelsTest, ADriverScriptBuysAndPlacesAGoldMine) {
  Driver driver(*game, kFrame);
  auto send = [&driver](const std::string& line) { return Json::parse(driver.handle(line)); };
  // start() is not called here: the game comes up while the driver runs these 1.2 seconds, which
  // is why the language is set only afterwards.
  ASSERT_TRUE(send(R"({"cmd":"run","seconds":1.2})")["ok"].get<bool>());
  Translate::changeLanguage("English");
  for (const char* line :
       {R"({"cmd":"press","action":"getBuildingsInfo"})", R"({"cmd":"press","action":"getBuildingInfo","name":"0"})",
        R"({"cmd":"press","action":"buildBuilding"})"}) {
    // Each reply is checked before the next press, since every press relies on the panel opened by
    // the one before.
    Json r = send(line);
    ASSERT_TRUE(r["ok"].get<bool>()) << line << " -> " << r.dump();
  }
  // The new base holds "0" and "1", so the next building is named "2"; its kind is still "0", the
  // gold mine.
  GameObject* mine = world().find("My/2");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(record(mine).id, "0");
  EXPECT_TRUE(bm().buildingMove);
  // Drag it with the finger: down on it, moved, up.
  const Vec3 s = Camera::main()->worldToScreenPoint(middleOf(mine));
  send(R"({"cmd":"pointer","screen":[)" + std::to_string(s.x) + "," + std::to_string(s.y) + R"(],"primary":"down"})");
  // A pointer command only sets the state of the finger. A step after each one lets the game see
  // down, held and up in separate frames; sent in a row, the drag would be lost.
  send(R"({"cmd":"step"})");
  send(R"({"cmd":"pointer","world":[4,0,6],"primary":"held"})");
  send(R"({"cmd":"step","frames":2})");
  send(R"({"cmd":"pointer","primary":"up"})");
  send(R"({"cmd":"step"})");
  EXPECT_NEAR(mine->transform.position().x, 4, 1e-4);
  EXPECT_NEAR(mine->transform.position().z, 6, 1e-4);
  // Confirming ends the placement, and with it the block on opening panels.
  Json ok = send(R"({"cmd":"press","action":"buildBuildingOk"})");
  ASSERT_TRUE(ok["ok"].get<bool>()) << ok.dump();
  EXPECT_FALSE(bm().buildingMove);
  // A new game starts with 1000 gold, and one mine at 90 leaves 910.
  EXPECT_FLOAT_EQ(gold(), 1000 - 90);
}

// A driver on the fixture's game, its replies parsed.
class PanelsDriverTest : public PanelsTest {
 protected:
  // The game launched (the test base or a new one) with a driver on it.
  void begin(bool test = false) {
    start(test);
    // Made after the launch, so the driver's first command already finds a running game.
    driver = std::make_unique<Driver>(*game, kFrame);
  }
  Json send(const std::string& line) { return Json::parse(driver->handle(line)); }
  void press(const std::string& action, const std::string& name = "") {
    // The name is put in only when given: press("buildBuilding") sends just the command and the
    // action, while press("getBuildingInfo", "0") adds a name of "0". Both are inserted as they
    // are, so they must not contain quotes.
    Json r = send(R"({"cmd":"press","action":")" + action + (name.empty() ? "" : R"(","name":")" + name) + R"("})");
    ASSERT_TRUE(r["ok"].get<bool>()) << action << " " << name << " -> " << r.dump();
  }
  // Asks for the whole chain of parents, so a price inside a hidden panel counts as not shown.
  bool priceShown() { return bm().costProductsParent->activeInHierarchy(); }
  std::unique_ptr<Driver> driver;
};

TEST_F(PanelsDriverTest, NoPriceStaysOverTheMapOnceItsPanelHasGone) {
  begin();
  // Bought: the price goes with the menu while the building is placed.
  press("getBuildingsInfo");
  press("getBuildingInfo", "0");
  ASSERT_TRUE(priceShown());
  press("buildBuilding");
  EXPECT_TRUE(bm().buildingMove);
  EXPECT_FALSE(priceShown()) << "no price strip over the map while placing";
  // Finishes the placement, because the next building can only be tapped and opened when none is
  // being moved.
  press("buildBuildingOk");

  // The laboratory's panel closed by demolishing it.
  GameObject* lab = place("8", {2, 0, 8});
  ASSERT_NE(lab, nullptr);
  step();
  tap(lab);
  ASSERT_EQ(bm().selectBuilding.get(), lab);
  // The warrior's upgrade price goes into the same strip that the build menu uses, so closing this
  // panel has to hide it as well.
  press("selectWarriorInLaboratory", "0");
  ASSERT_TRUE(priceShown());
  press("buildDestroyMy");
  EXPECT_FALSE(panel()->activeSelf());
  EXPECT_FALSE(priceShown()) << "the upgrade's price closes with the panel";
}

TEST_F(PanelsDriverTest, ALanguageSwitchRewritesTheBuildMenuAndTheOpenPanels) {
  begin();
  // Looks the entry up anew on each call, because a language switch may rebuild the menu and leave
  // an earlier pointer dead.
  auto entryText = [](const char* id) {
    return UIElements::UI->BuildingsBuildingUI->find(id)->find("Panel/Text")->getComponent<Text>()->text;
  };
  ASSERT_EQ(entryText("9"), "Cannon");
  press("getBuildingsInfo");
  Translate::changeLanguage("Russian");
  // Read without a step in between: the switch itself must rewrite the entries.
  EXPECT_EQ(entryText("9"), Translate::get("Cannon"));
  EXPECT_NE(entryText("9"), "Cannon");
  EXPECT_EQ(rowTexts(info()->find("AboutBuilding")).front().rfind(Translate::get("HP"), 0), 0u)
      << "the information panel's rows are in the new language";

  // An open building panel follows too.
  Translate::changeLanguage("English");
  send(R"({"cmd":"step","frames":2})");
  bm().getBuildingsInfo();
  // The information panel is put away by hand, so that the tap reaches the warehouse and opens the
  // building's own panel.
  info()->setActive(false);
  tap(own("0"));
  ASSERT_TRUE(panel()->activeSelf());
  Translate::changeLanguage("Russian");
  step();
  // The expected title is found the way the catalogue gives it: the name of the kind's picture,
  // translated.
  EXPECT_EQ(panel()->find("BuildingName/Text")->getComponent<Text>()->text,
            Translate::get(Buttons::spriteName(Assembling::buildings.at(record(own("0")).id).img)));
  EXPECT_EQ(rowTexts(bm().textTemplateParent.get()).front().rfind(Translate::get("HP"), 0), 0u);
}

// A refused action answers: the button drawn as one that cannot act, the missing amount in
// red, and a fading line that says why.
TEST_F(PanelsDriverTest, ARefusedPurchaseOrUpgradeSaysWhatIsMissing) {
  begin();
  // Reads the driver's list of what is on screen. An entry has "canAct" only when it cannot act,
  // so its absence means yes. A path that is not listed is reported as a failure, or the checks
  // that expect false would pass on a missing button.
  auto buttonCanAct = [this](const std::string& path) {
    const Json shown = send(R"({"cmd":"ui"})");
    for (const Json& e : shown["ui"])
      if (e["path"] == path) return !e.contains("canAct");
    ADD_FAILURE() << path << " is not shown";
    return false;
  };
  // Takes the first live entry, since a rebuilt price list may still start with dead ones.
  auto firstAmountColour = [this] {
    GameObject* list = bm().costProductsParent.get();
    for (size_t i = 0; i < list->childCount(); ++i)
      if (GameObject* e = list->child(i); e->alive()) return e->child(0)->getComponent<Text>()->color;
    return Color{};
  };
  // Leaves exactly 50 gold, 40 short of the price, which is the amount the notice has to name.
  stock().minusProduct("0", gold() - 50);  // a gold mine costs 90
  press("getBuildingsInfo");
  EXPECT_FALSE(buttonCanAct("Canvas/AllPanel/BuildInfo/0")) << "the build button shows it cannot act";
  EXPECT_EQ(firstAmountColour(), BuildingsMain::kMissingColor);
  const size_t count = bm().buildings.size();
  press("buildBuilding");
  EXPECT_EQ(bm().buildings.size(), count) << "nothing is bought";
  EXPECT_TRUE(info()->activeSelf());
  EXPECT_EQ(Notice::shown(), "Not enough gold: <color=red>40</color>");
  // 50 + 100 makes 150, enough for the 90. Nothing is pressed here: the open panel has to notice
  // the change by itself within a step.
  stock().plusProduct("0", 100, true);
  step();
  EXPECT_TRUE(buttonCanAct("Canvas/AllPanel/BuildInfo/0")) << "the stock grew with the panel open";
  stock().minusProduct("0", 100);
  step();
  EXPECT_FALSE(buttonCanAct("Canvas/AllPanel/BuildInfo/0")) << "and shrank again";
  stock().plusProduct("0", 100, true);
  // Opening the kind again rebuilds the price, so the colour of the amount is tested along with
  // the button.
  press("getBuildingInfo", "0");
  EXPECT_TRUE(buttonCanAct("Canvas/AllPanel/BuildInfo/0")) << "paid for, it can act again";
  EXPECT_EQ(firstAmountColour(), Color::white());

  // The limit says so too.
  bm().countBuildings = bm().countBuildingsMax;
  // The gold is sufficient now, so only the limit can be what refuses.
  press("getBuildingInfo", "0");
  EXPECT_FALSE(buttonCanAct("Canvas/AllPanel/BuildInfo/0"));
  press("buildBuilding");
  EXPECT_EQ(Notice::shown(), Translate::get("baseFull"));
  // The real count is put back, or the limit would go on refusing in the part that follows.
  bm().countBuildings = static_cast<float>(count);
  info()->setActive(false);
  send(R"({"cmd":"step","frames":3})");

  // The main building's upgrade without its price.
  stock().minusProduct("0", gold());
  tap(own("1"));
  press("buildingUpgradeInfo");
  EXPECT_FALSE(buttonCanAct("Canvas/AllPanel/UpgradePanel/Confirm"));
  const int level = record(own("1")).lvl;
  // The line may still hold the limit's message, so it is emptied to make sure the text checked
  // below comes from this press.
  Notice::clear();
  press("buildingUpgradeOk");
  EXPECT_EQ(record(own("1")).lvl, level);
  // Only the start is compared, so the test does not depend on the price of this upgrade.
  EXPECT_EQ(Notice::shown().rfind("Not enough gold: <color=red>", 0), 0u) << Notice::shown();
}

// The checks before paying only read: a refused action leaves the stock as it was, not
// even with an empty line for a product it has never held.
TEST_F(PanelsDriverTest, ARefusedPurchaseOrUpgradeAddsNothingToTheStock) {
  begin();
  tap(own("1"));
  const Building& main = record(own("1"));
  // Takes away the stock lines of every product in both prices, for a mine and for the main
  // building's next level, so that a check which creates a line on looking it up would show.
  for (const OrderedMap<Product>& price : {bm().purchasePrice("0"), BuildingsMain::getCostUpdate(main.id, main.lvl)})
    for (const auto& [key, line] : price) stock().products.erase(line.id);
  // Collects the ids only: an added line with an amount of zero is still found.
  auto lines = [this] {
    std::vector<std::string> ids;
    for (const auto& [id, line] : stock().products) ids.push_back(id);
    return ids;
  };
  const std::vector<std::string> before = lines();

  EXPECT_FALSE(bm().canUpgrade());
  press("buildingUpgradeInfo");
  press("buildingUpgradeOk");
  EXPECT_EQ(record(own("1")).lvl, main.lvl);
  // Compared after the upgrade attempt and again after the purchase, with the same list both
  // times, so a line added by either one is caught.
  EXPECT_EQ(lines(), before);
  bm().buildingViewClose();
  send(R"({"cmd":"step","frames":3})");

  EXPECT_FALSE(bm().canBuy("0"));
  // The reason must be the price: the base is below its limit, so that cannot be what refuses.
  EXPECT_EQ(bm().purchaseRefusal("0"), BuildingsMain::Refusal::Price);
  const size_t count = bm().buildings.size();
  press("getBuildingsInfo");
  press("buildBuilding");
  EXPECT_EQ(bm().buildings.size(), count);
  EXPECT_EQ(lines(), before);
}

TEST_F(PanelsDriverTest, ACasernWithoutRoomInTheBarracksSaysSoOnce) {
  begin(true);
  GameObject* casern = ofKind("4");
  ASSERT_NE(casern, nullptr);
  // Whether the line says `text` at some moment of the next `seconds`.
  auto saidWithin = [this](const std::string& text, int seconds) {
    // Looks every half second, 60 times for 30 seconds, because the line fades and could come and
    // go between two distant looks. It returns at the first match.
    for (int i = 0; i < seconds * 2; ++i) {
      send(R"({"cmd":"run","seconds":0.5})");
      if (Notice::shown() == text) return true;
    }
    return false;
  };
  // Gives the casern up to 60 runs of 2 seconds to fill the barracks and stops as soon as they are
  // full; the check after the loop tells a full barracks from time run out.
  for (int i = 0; i < 60 && Main::parade->capacityFill < Main::parade->capacity; ++i)
    send(R"({"cmd":"run","seconds":2})");
  ASSERT_GE(Main::parade->capacityFill, Main::parade->capacity) << "the casern filled the barracks";
  const std::string noRoom = Translate::get("noRoom");
  EXPECT_TRUE(saidWithin(noRoom, 30));
  // Emptied first, so the half minute of watching that follows can only find a message said anew.
  Notice::clear();
  EXPECT_FALSE(saidWithin(noRoom, 30)) << "said once while it stays full";
  tap(casern);
  // The message was cleared and has not come back by itself, so it must be the tap that brings it.
  EXPECT_EQ(Notice::shown(), noRoom) << "its panel says it";
}

}  // namespace
