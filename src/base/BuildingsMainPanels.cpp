// The base manager's pieces of the screen: the building panel with its value rows and
// the next upgrade's gains, the build menu, its information panel, the casern's product
// choice, and the small routines that fill lists of products and of value rows.
#include <algorithm>
#include <cmath>
#include <string>

#include "army/Attack.h"
#include "army/Hp.h"
#include "army/Laboratory.h"
#include "base/BuildingsMain.h"
#include "core/Assembling.h"
#include "core/Building.h"
#include "core/Main.h"
#include "core/Match.h"
#include "economy/Parade.h"
#include "economy/Production.h"
#include "economy/Storage.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/Buttons.h"
#include "ui/Notice.h"
#include "ui/PanelText.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

namespace {

constexpr float kSessionBattleFactor = 10;
// The catalogue id whose menu item becomes mainBuildingButton. Whether such a building stands is
// decided by the "main" field of the records, not by this id.
constexpr const char* kMainBuilding = "6";
constexpr const char* kFirstBuilding = "0";

void setActive(GameObject* obj, bool on) {
  if (obj) obj->setActive(on);
}

void setText(GameObject* obj, const std::string& text) {
  if (Text* t = obj ? obj->getComponent<Text>() : nullptr) t->text = text;
}

// A null sprite is written as well, so a failed lookup clears the picture instead of leaving the
// former one.
void setImage(GameObject* obj, const Sprite* sprite) {
  if (Image* image = obj ? obj->getComponent<Image>() : nullptr) image->sprite = sprite;
}

// The pointer to member lets a caller name an icon without touching UIElements::UI, which may be
// null; the result is then null too.
const Sprite* iconOf(const Sprite* UIElements::*icon) {
  const UIElements* ui = UIElements::UI;
  return ui ? ui->*icon : nullptr;
}

// A building's name is the name of its catalogue picture ("Gold mine").
std::string buildingName(const Building& entry) { return Translate::get(Buttons::spriteName(entry.img)); }

// Null stands both for a building already gone and for an object without a record, so callers need
// a single test.
Building* recordOf(const Ref<GameObject>& ref) {
  GameObject* obj = ref.get();
  return obj ? obj->getComponent<Building>() : nullptr;
}

// Whether the player has a main building standing.
bool mainBuildingStands(const OrderedMap<Ref<GameObject>>& buildings) {
  // Entries whose building is gone yield no record and are passed over.
  for (const auto& [name, ref] : buildings)
    if (const Building* b = recordOf(ref); b && b->hasS("main")) return true;
  return false;
}

// The tap on the product picture opens the casern's product choice only.
void enableProductButton(GameObject& product, bool on) {
  if (Buttons* b = product.getComponent<Buttons>()) b->setEnabled(on);
  if (UIButton* b = product.getComponent<UIButton>()) b->setEnabled(on);
}

}  // namespace

// With 50 needed and 30 in stock the result is 20; with 80 in stock it is 0, not -30. Without a
// storage nothing counts as missing.
float BuildingsMain::missingOf(const Product& line) {
  const Storage* storage = Main::storage.get();
  if (!storage) return 0;
  return std::max(0.0f, line.count - storage->count(line.id));
}

// Stops at the first line the stock cannot cover, so one call shows at most one notice even when
// several products are short. False means that no shortage was found.
bool BuildingsMain::sayWhatIsMissing(const OrderedMap<Product>& price) {
  for (const auto& [key, line] : price) {
    const float missing = missingOf(line);
    if (!(missing > 0)) continue;
    // Products 0 and 1 have texts of their own, under notEnough0 and notEnough1; the others share
    // one.
    const std::string textKey = line.id == "0" || line.id == "1" ? "notEnough" + line.id : "notEnough";
    // Rounded up: 0.4 missing is still one more to gather.
    Notice::show(Translate::get(textKey) + ": <color=red>" + panelText::plain(std::ceil(missing)) + "</color>");
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- lists

void BuildingsMain::loadProductsUI(const OrderedMap<Product>& dictionary, GameObject* parent, bool check) {
  if (!parent) return;
  // The old entries go before the template is looked up, so a missing template leaves an empty
  // list, not a stale one. The parent itself stays as the container of the new entries.
  destroy(parent);
  const UIElements* ui = UIElements::UI;
  const GameObject* tmpl = ui ? ui->productTemplateUI.get() : nullptr;
  if (!tmpl) return;
  for (const auto& [key, line] : dictionary) {
    GameObject* entry = World::current().instantiate(*tmpl, parent);
    // A line without an id is looked up by its map key; an unknown product gives an entry without
    // a picture.
    const Product* product = Assembling::products.get(line.id.empty() ? key : line.id);
    setImage(entry, product ? product->img : nullptr);
    setText(entry->child(0), panelText::floor(line.count));
    // With `check` set the list tells which products, not how many: the amount is hidden and its
    // colour is not worked out.
    if (check) setActive(entry->find("Text"), false);
    // An amount the stock cannot pay is shown in red.
    else if (Text* amount = entry->child(0) ? entry->child(0)->getComponent<Text>() : nullptr)
      amount->color = missingOf(line) > 0 ? kMissingColor : Color::white();
  }
}

// Hands back the row's icon object, not the row, so that the caller can put a picture into it. The
// result is null without a template or a parent, which setImage accepts.
GameObject* BuildingsMain::textInstant(const std::string& str, GameObject* parent) {
  const GameObject* tmpl = textTemplate.get();
  if (!tmpl || !parent) return nullptr;
  GameObject* row = World::current().instantiate(*tmpl, parent);
  row->setActive(true);
  setText(row->find("Text"), str);
  return row->find("Icon");
}

namespace {

// The catalogue entry decides which rows appear, while the live record and its components supply
// the current values and updateGetInfo gains such as that of hp. Rows are only appended here, so
// the container must be emptied beforehand, as buildingView does.
void addValueRows(BuildingsMain& bm, Building& record, const Building& entry) {
  using namespace panelText;
  GameObject* rows = bm.textTemplateParent.get();
  auto row = [&bm, rows](const std::string& text, const Sprite* UIElements::*icon) {
    setImage(bm.textInstant(text, rows), iconOf(icon));
  };
  // Production time and reload pass "-" as the sign, because their gain is shown as a reduction.
  auto gain = [](const std::string& value, const char* sign = "") {
    return std::string(kGainOpen) + sign + value + kGainClose;
  };
  // Null for a building that does not produce; the steps below then skip their production part or
  // fall back to the record's fields.
  auto* production = dynamic_cast<Production*>(&record);

  if (entry.hasF("hp")) {
    const Hp* hp = record.gameObject()->getComponent<Hp>();
    row(Translate::get("HP") + " - " + plain(hp ? hp->count : 0) + gain(plain(bm.updateGetInfo("hp"))),
        &UIElements::hpIcon);
  }
  if (entry.hasF("power")) {
    float power = record.dataFOr("power");
    float next = bm.updateGetInfo("power");
    // Shown as the amount of one cycle.
    if (production && production->product)
      if (const Product* line = entry.production.get(production->product->id)) {
        // Value and gain are scaled alike, so the two figures stay comparable: a power of 0.2 with
        // a line count of 5 shows as 1.
        power *= line->count;
        next *= line->count;
      }
    // Comes on top of the cycle amount: the 1 from a power of 0.2 and a count of 5 becomes 10.
    if (Match::sessionBattle()) {
      power *= kSessionBattleFactor;
      next *= kSessionBattleFactor;
    }
    row(Translate::get("Power") + " " + twoDp(power) + gain(twoDp(next)), &UIElements::powerIcon);
  }
  // Every production building's switch shows its own state, the casern's included.
  if (production) production->OnOffButtonSpriteChange();
  if (entry.hasS("main"))
    row(Translate::get("CB") + " " + plain(record.dataFOr("countBuildings")) + gain("1"), &UIElements::capacityIcon);
  if (entry.hasF("productionTime")) {
    // A producing building shows the cycle time its Production component holds; another one shows
    // the field of its record.
    const float cycle = production ? production->productionTimeMax : record.dataFOr("productionTime");
    row(Translate::get("PT") + " " + twoDp(cycle) + gain(twoDp(bm.updateGetInfo("productionTime")), "-"),
        &UIElements::productionTimeIcon);
  }
  if (entry.hasF("storage"))
    row(Translate::get("Storage") + " " + twoDp(record.dataFOr("storageFill")) + " / " +
            twoDp(record.dataFOr("storageCapacity")) + gain(twoDp(bm.updateGetInfo("storage"))),
        &UIElements::storageIcon);
  if (entry.hasF("warriorsCapacity"))
    row(Translate::get("Capacity") + " " + panelText::floor(record.dataFOr("storageFill")) + " / " +
            panelText::floor(record.dataFOr("warriorsCapacity")) +
            gain(panelText::floor(bm.updateGetInfo("warriorsCapacity"))),
        &UIElements::capacityIcon);
  // The tower's weapon holds the values it fights with; a record without one shows its own.
  const Attack* weapon = record.gameObject()->getComponent<Attack>();
  // Taking both the member and the key lets the range, damage and reload rows share one fallback.
  auto weaponValue = [&record, weapon](float Attack::*field, const char* key) {
    return weapon ? weapon->*field : record.dataFOr(key);
  };
  if (entry.hasF("range"))
    row(Translate::get("AR") + " " + twoDp(weaponValue(&Attack::range, "range")) +
            gain(twoDp(bm.updateGetInfo("range"))),
        &UIElements::rangeIcon);
  if (entry.hasF("damage"))
    row(Translate::get("Damage") + " " + twoDp(weaponValue(&Attack::damage, "damage")) +
            gain(twoDp(bm.updateGetInfo("damage"))),
        &UIElements::damageIcon);
  if (entry.hasF("reload"))
    row(Translate::get("Reload") + " " + twoDp(weaponValue(&Attack::reload, "reload")) +
            gain(twoDp(bm.updateGetInfo("reload")), "-"),
        &UIElements::reloadIcon);
  if (entry.hasF("splash"))
    row(Translate::get("Splash") + " " + twoDp(entry.dataFOr("splash")) + gain("0"), &UIElements::splashIcon);
}

// Producers show their current product, other buildings their own catalogue picture. A producer
// without a product returns early and leaves the slot untouched.
void showProduct(GameObject& panel, Building& record, const Building& entry) {
  GameObject* product = panel.find("Product");
  if (!product) return;
  if (auto* production = dynamic_cast<Production*>(&record)) {
    if (!production->product) return;
    product->setActive(true);
    setImage(product, production->product->img);
    // One panel serves all buildings, so the tap is set both ways; otherwise the state left by the
    // building shown before would remain.
    enableProductButton(*product, record.hasS("military"));
    return;
  }
  product->setActive(true);
  setImage(product, entry.img);
  enableProductButton(*product, false);
}

// Describes a building that need not exist yet: the values come straight from the catalogue entry
// and carry no gains. Unlike addValueRows, it empties its container itself.
void addInfoRows(BuildingsMain& bm, const Building& entry, GameObject* rows) {
  if (!rows) return;
  bm.destroy(rows);
  using namespace panelText;
  auto row = [&bm, rows](const char* key, const std::string& value, const Sprite* UIElements::*icon) {
    const char* separator = std::string_view(key) == "HP" ? " - " : " ";
    setImage(bm.textInstant(Translate::get(key) + separator + value, rows), iconOf(icon));
  };
  if (entry.hasF("hp")) row("HP", plain(entry.dataFOr("hp")), &UIElements::hpIcon);
  if (entry.hasF("power")) {
    // The same factor as in addValueRows, so the menu and the building panel agree during a
    // session battle.
    const float factor = Match::sessionBattle() ? kSessionBattleFactor : 1;
    row("Power", twoDp(entry.dataFOr("power") * factor), &UIElements::powerIcon);
  }
  if (entry.hasS("main") && entry.hasF("countBuildings"))
    row("CB", plain(entry.dataFOr("countBuildings")), &UIElements::capacityIcon);
  if (entry.hasF("productionTime")) row("PT", twoDp(entry.dataFOr("productionTime")), &UIElements::productionTimeIcon);
  if (entry.hasF("storageCapacity")) row("Storage", twoDp(entry.dataFOr("storageCapacity")), &UIElements::storageIcon);
  if (entry.hasF("warriorsCapacity"))
    row("Capacity", panelText::floor(entry.dataFOr("warriorsCapacity")), &UIElements::capacityIcon);
  if (entry.hasF("range")) row("AR", twoDp(entry.dataFOr("range")), &UIElements::rangeIcon);
  if (entry.hasF("damage")) row("Damage", twoDp(entry.dataFOr("damage")), &UIElements::damageIcon);
  if (entry.hasF("reload")) row("Reload", twoDp(entry.dataFOr("reload")), &UIElements::reloadIcon);
  if (entry.hasF("splash")) row("Splash", twoDp(entry.dataFOr("splash")), &UIElements::splashIcon);
}
}  // namespace

// ---------------------------------------------------------------- building panel

void BuildingsMain::buildingView() {
  GameObject* panel = buildingParentView.get();
  Building* record = recordOf(selectBuilding);
  const Building* entry = record ? Assembling::buildings.get(record->id) : nullptr;
  // Checked before anything is changed, so a selection without a record or catalogue entry leaves
  // the screen as it was.
  if (!panel || !entry) return;

  // Has to come before addValueRows, or the rows would pile up with each refresh of the panel.
  destroy(textTemplateParent.get());
  addValueRows(*this, *record, *entry);

  panel->setActive(true);
  setText(panel->find("up/Lvl"), std::to_string(record->lvl));
  setText(panel->find("BuildingName/Text"), buildingName(*entry));
  showProduct(*panel, *record, *entry);

  if (entry->hasS("military")) {
    loadMilitaryUi();
    // Full means that the fill has reached the capacity: 10 of 10 gives the notice, 9 of 10 does
    // not. The panel opens either way.
    if (const Parade* parade = Main::parade; parade && !(parade->capacity > parade->capacityFill))
      Notice::showKey("noRoom");
  } else setActive(panel->find("CostUi"), false);

  if (entry->hasS("laboratory")) {
    // The laboratory fills the rest of the panel itself; without the return, the lines below would
    // hide its view again.
    if (auto* lab = dynamic_cast<Laboratory*>(record)) lab->getView(panel);
    return;
  }
  setActive(panel->find("OnOffButtons"), true);
  setActive(panel->find("LaboratoryView"), false);
  // A price left over from another panel (a laboratory's, an upgrade's) does not
  // belong to this building.
  if (GameObject* upgrade = upgradeParent.get(); !upgrade || !upgrade->activeSelf())
    setActive(costProductsParent.get(), false);
}

void BuildingsMain::loadMilitaryUi() {
  GameObject* panel = buildingParentView.get();
  GameObject* cost = panel ? panel->find("CostUi") : nullptr;
  if (!cost) return;
  cost->setActive(true);
  const auto* production = dynamic_cast<Production*>(recordOf(selectBuilding));
  // The product's structure is listed as its price, with short amounts in red. Without a product
  // the list is emptied, so no former price stays.
  if (production && production->product) loadProductsUI(production->product->structure, cost, false);
  else destroy(cost);
}

void BuildingsMain::getProductionChoise() {
  GameObject* view = productionChoiseView.get();
  const Building* record = recordOf(selectBuilding);
  const Building* entry = record ? Assembling::buildings.get(record->id) : nullptr;
  if (!view) return;
  view->setActive(true);
  // The list lies three levels down, each time the first child. If the layout differs, the method
  // ends with the view already open.
  GameObject* list = view->child(0) ? view->child(0)->child(0) : nullptr;
  list = list ? list->child(0) : nullptr;
  if (!list) return;
  destroy(list);
  const GameObject* tmpl = choiseProductTemplate.get();
  if (!entry || !tmpl) return;
  for (const auto& [key, line] : entry->production) {
    GameObject* choice = World::current().instantiate(*tmpl, list);
    // The product id travels as the object's name, which ties the choice to its product.
    choice->name = line.id;
    const Product* product = Assembling::products.get(line.id);
    setImage(choice, product ? product->img : nullptr);
  }
}

// ---------------------------------------------------------------- build menu

void BuildingsMain::loadBuildingUI() {
  const UIElements* ui = UIElements::UI;
  GameObject* list = ui ? ui->BuildingsBuildingUI.get() : nullptr;
  const GameObject* tmpl = ui ? ui->BuildingBuildingUI.get() : nullptr;
  if (!list || !tmpl) return;
  destroy(list);
  for (const auto& [id, entry] : Assembling::buildings) {
    GameObject* item = World::current().instantiate(*tmpl, list);
    // refreshLanguage finds the catalogue entry again through this name.
    item->name = id;
    setImage(item->find("Panel/Image"), entry.img);
    setText(item->find("Panel/Text"), buildingName(entry));
    if (id == kMainBuilding) {
      // Rebuilding the menu replaces the item, so the reference is renewed here; buildDestoroy
      // uses it to offer the main building again after its loss.
      mainBuildingButton = item;
      // A base restored without its main building can build one again.
      item->setActive(!mainBuildingStands(buildings));
    }
  }
}

// Menu texts are rewritten in place, while open panels are refilled by the methods that fill them
// on opening. Closed panels are skipped, as opening them fetches the texts anew.
void BuildingsMain::refreshLanguage() {
  if (const UIElements* ui = UIElements::UI; GameObject* list = ui ? ui->BuildingsBuildingUI.get() : nullptr)
    for (size_t i = 0; i < list->childCount(); ++i) {
      GameObject* item = list->child(i);
      if (const Building* entry = Assembling::buildings.get(item->name))
        setText(item->find("Panel/Text"), buildingName(*entry));
    }
  if (GameObject* panel = buildingParentView.get(); panel && panel->activeSelf()) {
    auto* lab = dynamic_cast<Laboratory*>(recordOf(selectBuilding));
    GameObject* typeShown = lab ? lab->warriorInfoUi.get() : nullptr;
    // Read before buildingView, which has the laboratory set up its view again; the type that was
    // open is selected once more afterwards.
    const bool showsType = typeShown && typeShown->activeSelf() && !lab->nameWarrior.empty();
    buildingView();
    if (showsType) lab->selectWarrior(lab->nameWarrior);
  }
  if (GameObject* info = buildingBuildInfoParent.get(); info && info->activeSelf() && info->child(4))
    getBuildingInfo(info->child(4)->name);
}

void BuildingsMain::refreshBuildButton() {
  const Storage* stock = Main::storage.get();
  if (!stock || stock->changes == stockSeen_) return;
  // Marked as seen even while the panel is closed. Nothing is lost by that, since getBuildingInfo
  // sets the button's state whenever it fills the panel.
  stockSeen_ = stock->changes;
  GameObject* panel = buildingBuildInfoParent.get();
  GameObject* build = panel && panel->activeInHierarchy() ? panel->child(4) : nullptr;
  if (!build || !Assembling::buildings.get(build->name)) return;
  const std::string& id = build->name;
  showCanAct(build, canBuy(id));
}

void BuildingsMain::getBuildingsInfo() {
  // The build information stays closed while buildingMove is set.
  if (buildingMove) return;
  setActive(buildingBuildInfoParent.get(), true);
  getBuildingInfo(kFirstBuilding);
}

void BuildingsMain::getBuildingInfo(const std::string& id) {
  GameObject* panel = buildingBuildInfoParent.get();
  const Building* entry = Assembling::buildings.get(id);
  if (!panel || !entry) return;
  setImage(panel->child(0), entry->img);
  // The build button builds what the panel shows.
  if (GameObject* build = panel->child(4)) {
    // When refreshLanguage calls, `id` refers to this very name, so the name must not be cleared
    // before `id` has been used.
    build->name = id;
    showCanAct(build, canBuy(id));
  }
  loadProductsUI(purchasePrice(id), costProductsParent.get(), false);

  GameObject* products = panel->find("Products");
  GameObject* about = panel->find("About");
  const char* aboutKey = nullptr;
  // Storage is tested first, so an entry with both fields is described as a store.
  if (entry->hasF("storage")) {
    const std::string stored = entry->dataSOr("productSave");
    // A list of one product with a count of 0; passing true hides that zero.
    loadProductsUI(OrderedMap<Product>{{stored, Product(stored, 0)}}, products, true);
    aboutKey = "Keep";
  } else if (entry->hasF("productionTime")) {
    loadProductsUI(entry->production, products, true);
    aboutKey = "Production";
  }
  if (aboutKey) setText(about ? about->find("Text") : nullptr, Translate::get(aboutKey));
  // An entry that neither stores nor produces hides both parts, which may still hold those of the
  // building shown before.
  setActive(products, aboutKey != nullptr);
  setActive(about, aboutKey != nullptr);

  addInfoRows(*this, *entry, panel->find("AboutBuilding"));
  // buildingView may have switched the price list off, so it is switched on again here.
  setActive(costProductsParent.get(), true);
}
