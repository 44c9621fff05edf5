/*
 * Shows the warrior types a laboratory can improve and carries out the upgrades. Opening the view
 * lists the types, selecting one remembers its name and fills the panel with values, gains and
 * price, and confirming pays and replaces the record. The records live in the shared
 * Assembling::warriorJson, so an upgrade changes the type itself and not single warriors. Prices
 * are worked out at the level a record has now, while the gains shown and applied are those of the
 * next level.
 */
#include "army/Laboratory.h"

#include <algorithm>

#include "base/BuildingsMain.h"
#include "core/Assembling.h"
#include "core/Main.h"
#include "economy/Storage.h"
#include "platform/Audio.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/PanelText.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

namespace {

constexpr int kTypesOffered = 2;  // a level-1 laboratory offers one type, from level 2 both
constexpr float kRangeFactor = 0.4f;
constexpr float kReloadFactor = 0.6f;

void setActive(GameObject* obj, bool on) {
  if (obj) obj->setActive(on);
}

GameObject* firstChild(GameObject* obj) { return obj ? obj->child(0) : nullptr; }

// The result points into the object and is good only until that member is replaced or removed.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing member counts as 0, but one that cannot be read throws FormatError, which callers have
// to catch.
float floatOf(const Json& record, const char* key) {
  const Json* v = member(record, key);
  return v ? getFlt(*v) : 0.0f;
}

// What an upgrade changes value type by, for a record at level lvl.
float gainAt(const Json& record, const std::string& type, float lvl) {
  const Json* up = member(record, "lvlUp");
  if (!up) return 0;
  const Json* base = member(*up, type.c_str());
  // A missing entry counts as 0, and an unreadable one also ends as no gain instead of an
  // exception.
  std::optional<float> u = base ? tryGetFlt(*base) : std::optional<float>(0.0f);
  if (!u) return 0;
  // These gains grow with the level: a base of 5 gives 10 at level 2 and 15 at level 3.
  if (type == "hp" || type == "damage") return *u * lvl;
  if (!(lvl > 0)) return 0;  // the shrinking gains divide by the level
  // These shrink as the level rises: a base of 2 gives 2 / (5 x 0.4) = 1 at level 5, and for
  // reload a base of 3 gives 3 / (5 x 0.6) = 1.
  if (type == "range" || type == "moveSpeed") return *u / (lvl * kRangeFactor);
  if (type == "reload") return *u / (lvl * kReloadFactor);
  return 0;
}

// The price rows of a record's "lvlUp" "cost", by position.
const Json* costRow(const Json& record, size_t position) {
  const Json* up = member(record, "lvlUp");
  const Json* cost = up ? member(*up, "cost") : nullptr;
  // The size is checked before the iterator moves, since stepping past the end is undefined.
  // Objects and arrays both work, because only the order of the rows counts and their keys are
  // ignored.
  if (!cost || !(cost->is_object() || cost->is_array()) || position >= cost->size()) return nullptr;
  auto it = cost->begin();
  std::advance(it, static_cast<long>(position));
  return &*it;
}

OrderedMap<Product> priceAt(const Json& record, float lvl) {
  OrderedMap<Product> price;
  // The position of a row doubles as the product id, so reordering the rows in the data changes
  // what is paid.
  for (size_t i = 0; i < 2; ++i) {
    const Json* row = costRow(record, i);
    if (!row) continue;
    // A row applies from its own "lvl" on: one with "lvl" 3 costs nothing at levels 1 and 2.
    if (lvl < floatOf(*row, "lvl")) continue;
    const std::string id = std::to_string(i);
    // The price grows with the square of the level: count 100 and factor 0.5 give 50 at level 1
    // and 450 at level 3.
    price.set(id, Product(id, floatOf(*row, "count") * floatOf(*row, "factor") * lvl * lvl));
  }
  return price;
}

const Sprite* productPicture(const Json& record) {
  const Json* id = member(record, "productId");
  const Product* product = id ? Assembling::products.get(getStr(*id)) : nullptr;
  return product ? product->img : nullptr;
}

void setImage(GameObject* obj, const Sprite* sprite) {
  if (Image* image = obj ? obj->getComponent<Image>() : nullptr) image->sprite = sprite;
}

}  // namespace

// Points into the shared table, so writing through it changes the type for the whole game. An
// unknown name or an entry that is no object gives nullptr.
Json* Laboratory::record(const std::string& name) {
  auto it = Assembling::warriorJson.find(name);
  if (it == Assembling::warriorJson.end() || !it->is_object()) return nullptr;
  return &*it;
}

int Laboratory::typeLevel(const Json& rec) {
  const Json* lvl = member(rec, "lvl");
  std::optional<int> level = lvl ? tryGetInt(*lvl) : std::nullopt;
  // A missing or unreadable level becomes 0, which canUpgrade and updateOk both refuse.
  return level.value_or(0);
}

float Laboratory::getUpdateData(const std::string& name, const std::string& type) {
  const Json* rec = record(name);
  // Uses the present level, unlike selectWarrior and updateOk, which ask for the level above: with
  // a damage base of 5 at level 2 this gives 10, and they use 15.
  return rec ? gainAt(*rec, type, static_cast<float>(typeLevel(*rec))) : 0.0f;
}

// An empty result stands for an unknown type, an unreadable record or no row that applies yet;
// callers treat it as "cannot be upgraded", not as free.
OrderedMap<Product> Laboratory::getCostUpdate(const std::string&, const std::string& name) {
  const Json* rec = record(name);
  if (!rec) return {};
  try {
    return priceAt(*rec, static_cast<float>(typeLevel(*rec)));
  } catch (const FormatError&) {
    return {};  // a record that cannot be read has no price
  }
}

void Laboratory::getView(GameObject* parent) {
  if (!parent) return;
  setActive(parent->find("OnOffButtons"), false);
  GameObject* view = parent->find("LaboratoryView");
  if (!view) return;
  view->setActive(true);
  warriorInfoUi = view->find("WarriorInfoUi");
  BuildingsMain* bm = BuildingsMain::BM;
  GameObject* choices = firstChild(view->find("WarriorsUi"));
  if (!bm || !choices) return;
  // Old entries are cleared first so that opening the view again does not add a second set. The
  // container is filled right below, so it has to outlive this call.
  bm->destroy(choices);
  const GameObject* entry = bm->warriorLaboratoryChoise.get();
  if (!entry) return;
  // Level 1 gives one entry and level 5 still gives two; the types are taken in the order of the
  // table.
  const int offered = std::min(lvl, kTypesOffered);
  auto type = Assembling::warriorJson.begin();
  for (int i = 0; i < offered && type != Assembling::warriorJson.end(); ++i, ++type) {
    GameObject* choice = World::current().instantiate(*entry, choices);
    choice->name = std::to_string(i);
    setImage(choice, productPicture(*type));
  }
}

// Adds one line to the info panel and returns its icon object for the caller to fill. It returns
// nullptr when the panel or the template is not there, which setImage accepts.
GameObject* Laboratory::textInstant(const std::string& str) {
  UIElements* ui = UIElements::UI;
  GameObject* lines = firstChild(warriorInfoUi.get());
  if (!ui || !ui->warriorsParams || !lines) return nullptr;
  GameObject* line = World::current().instantiate(*ui->warriorsParams, lines);
  if (GameObject* text = line->find("Text"))
    if (Text* t = text->getComponent<Text>()) t->text = str;
  return line->find("Icon");
}

void Laboratory::selectWarrior(const std::string& name) {
  const Json* rec = record(name);
  BuildingsMain* bm = BuildingsMain::BM;
  UIElements* ui = UIElements::UI;
  if (!rec || !bm || !ui) return;
  // Remembered for canUpgrade and updateOk, which take no name. It is set only after the record
  // was found, so a failed selection leaves the earlier one in force.
  nameWarrior = name;
  if (GameObject* panel = bm->buildingParentView.get()) setImage(panel->find("Product"), productPicture(*rec));
  if (GameObject* lines = firstChild(warriorInfoUi.get())) bm->destroy(lines);

  using namespace panelText;
  // The gains shown are those the upgrade applies: worked out at the level it brings.
  const float nextLevel = static_cast<float>(typeLevel(*rec) + 1);
  auto gain = [&](const char* key) { return gainAt(*rec, key, nextLevel); };
  auto line = [this](const std::string& text, const Sprite* icon) { setImage(textInstant(text), icon); };
  // For values that an upgrade raises; a record without the member gets no line. Reload has its
  // own line below because its gain is subtracted.
  auto rising = [&](const char* key, const char* label, const Sprite* icon) {
    if (const Json* v = member(*rec, key))
      line(Translate::get(label) + " - " + twoDp(getFlt(*v)) + kGainOpen + " +" + twoDp(gain(key)) + kGainClose, icon);
  };
  // A record that cannot be read (a damaged saved text) shows the lines it could make.
  try {
    const Json* lvlValue = member(*rec, "lvl");
    line(Translate::get("Lvl") + " - " + (lvlValue ? getStr(*lvlValue) : "") + kGainOpen + " +1" + kGainClose,
         ui->lvlIcon);
    if (const Json* hp = member(*rec, "hp"))
      line(Translate::get("HP") + " - " + getStr(*hp) + kGainOpen + " +" + plain(gain("hp")) + kGainClose, ui->hpIcon);
    rising("range", "AR", ui->rangeIcon);
    rising("moveSpeed", "Speed", ui->speedIcon);
    rising("damage", "Damage", ui->damageIcon);
    if (const Json* reload = member(*rec, "reload"))
      line(Translate::get("Reload") + " - " + twoDp(getFlt(*reload)) + kGainOpen + " -" + twoDp(gain("reload")) +
               kGainClose,
           ui->reloadIcon);
    if (const Json* search = member(*rec, "enemySearch"); search && getStr(*search) == "SearchAny")
      line(Translate::get("PG") + " - <color=lime>All</color>", ui->targetIcon);
  } catch (const FormatError&) {
  }
  setActive(warriorInfoUi.get(), true);
  // Comes after the try block, so price and button are brought up to date even when an unreadable
  // value cut the lines short.
  const OrderedMap<Product> price = getCostUpdate(id, name);
  bm->loadProductsUI(price, bm->costProductsParent.get(), false);
  setActive(bm->costProductsParent.get(), true);
  if (GameObject* panel = bm->buildingParentView.get())
    BuildingsMain::showCanAct(panel->find("LaboratoryView/Upgrade"), canUpgrade());
}

bool Laboratory::canUpgrade() const {
  const Json* rec = record(nameWarrior);
  if (!rec || typeLevel(*rec) < 1) return false;
  const OrderedMap<Product> price = getCostUpdate(id, nameWarrior);
  // Nothing to pay means the record has no readable price: no free upgrades.
  return !price.empty() && BuildingsMain::canPay(price);
}

void Laboratory::updateOk() {
  Json* rec = record(nameWarrior);
  Storage* storage = Main::storage.get();
  if (!rec || !storage) return;
  const int level = typeLevel(*rec);
  if (level < 1) return;
  const OrderedMap<Product> price = getCostUpdate(id, nameWarrior);
  // canUpgrade would also refuse an empty price, but then sayWhatIsMissing would be called with
  // nothing to name.
  if (price.empty()) return;
  if (!canUpgrade()) {
    BuildingsMain::sayWhatIsMissing(price);
    return;
  }

  // The new record is worked out in full before anything is paid, so a value that
  // cannot be read leaves both the stock and the record as they were. The gains are
  // those of the new level.
  // Each changed member is set anew, which moves it to the end of the record, as the
  // saved "warriorJson" has always had it.
  Json raised = *rec;
  // Only the copy is changed here. The gains below take the new level as an argument and read
  // "lvlUp", which stays untouched, so the order of these changes does not affect the sums.
  setMember(raised, "lvl", level + 1);
  const float next = static_cast<float>(level + 1);
  try {
    // The sum is worked out before setMember replaces the value that v points to. For example, hp
    // 100 with a base of 10 going from level 1 to 2 becomes 100 + 10 x 2 = 120, stored as text.
    // The order of the keys also fixes their order at the end of the record.
    for (const char* key : {"hp", "range", "moveSpeed", "damage"})
      if (const Json* v = member(raised, key)) setMember(raised, key, fltText(getFlt(*v) + gainAt(raised, key, next)));
    // A shorter reload is the improvement: 2 s with a base of 0.6 going to level 2 loses 0.6 / (2
    // x 0.6) = 0.5 and becomes 1.5 s.
    if (const Json* v = member(raised, "reload"))
      setMember(raised, "reload", fltText(getFlt(*v) - gainAt(raised, "reload", next)));
  } catch (const FormatError&) {
    return;
  }
  // The last early return lies above, so payment and the new record go together.
  storage->minusCostProducts(price);
  *rec = std::move(raised);
  Audio::play(kUpgradeSound);
  // Selecting the type again redraws the panel with the new level, the next price and whether the
  // stock still covers it.
  selectWarrior(nameWarrior);
}
