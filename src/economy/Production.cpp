#include "economy/Production.h"

#include "army/WarriorBuilder.h"
#include "base/BuildingsMain.h"
#include "core/Assembling.h"
#include "core/Main.h"
#include "core/Match.h"
#include "economy/Parade.h"
#include "economy/Storage.h"
#include "platform/UI.h"
#include "ui/Notice.h"
#include "ui/UIElements.h"

namespace {

constexpr float kSessionBattleFactor = 10;
constexpr float kSpawnAhead = 1.5f;  // in front of the casern, towards the opponent

// 1 on the near side of the field, -1 on the far side.
float fieldSide() { return BuildingsMain::BM ? static_cast<float>(BuildingsMain::BM->twoPositionCheck) : 1.0f; }

}  // namespace

void Production::start() { takeSingletons(); }

void Production::takeSingletons() {
  // Asked again before each batch, so a building that started before these existed still finds
  // them; once set, a pointer is not read again.
  if (!storage) storage = Main::storage.get();
  if (!parade) parade = Main::parade;
}

void Production::update(float dt) {
  if (!state) return;
  productionTime -= dt;
  // At most one batch per frame: with 0.02 s left of a 5 s cycle, a frame of 0.05 s gives -0.03,
  // one batch and a fresh 5 s.
  if (productionTime < 0) {
    productionTime = productionTimeMax;  // the overshoot is dropped
    create();
  }
}

void Production::create() {
  if (!product) return;
  takeSingletons();
  if (military()) createWarrior();
  else createResource();
}

std::optional<float> Production::mineAmount() const {
  if (!product) return std::nullopt;
  const float* power = dataF.get("power");
  // The amount comes from the catalogue entry for this building's id, not from the building
  // itself: power 2 and a line of 3 give 6.
  const Building* entry = Assembling::buildings.get(id);
  const Product* line = entry ? entry->production.get(product->id) : nullptr;
  if (!power || !line) return std::nullopt;
  return *power * line->count;
}

void Production::createResource() {
  std::optional<float> amount = mineAmount();
  if (!storage || !amount) return;
  float credit = *amount;
  if (Match::sessionBattle()) credit *= kSessionBattleFactor;
  storage->plusProduct(product->id, credit, false);
}

void Production::createWarrior() {
  if (!storage || !parade) return;
  if (!storage->checkStructureCountProducts(*product, 1)) return;
  if (!(parade->capacity > parade->capacityFill)) {
    // A casern that stops for want of room says so, once, rather than standing idle.
    if (!saidNoRoom_) Notice::showKey("noRoom");
    saidNoRoom_ = true;
    return;
  }
  saidNoRoom_ = false;
  WarriorBuilder* builder = WarriorBuilder::WB;
  if (!builder) return;

  Vec3 position = transform().position();
  position.z += kSpawnAhead * fieldSide();
  // The opponent knows the warrior by the name it is about to get.
  const std::string name = std::to_string(builder->warriorsCount);
  std::optional<Json> record;
  if (Match::running()) {
    record = warriorSpawnRecord(name, position);
    if (!record) return;
  }

  OrderedMap<float> warriorData;
  warriorData["false"] = 1;  // no overrides: the values come from the player's warrior types
  GameObject* spawned = builder->spawnWarrior(product->id, position, WarriorBuilder::kOwnSide, "", warriorData,
                                              WarriorBuilder::kFromType, Json());
  // Announced and paid for only once it stands on the field.
  if (!spawned) return;
  if (record) Match::queue(*record, "warriorSpawn");
  storage->minusStructureProducts(*product, 1);
}

std::optional<Json> Production::warriorSpawnRecord(const std::string& name, Vec3 position) const {
  if (!product || !product->warriorId) return std::nullopt;
  auto type = Assembling::warriorJson.find(*product->warriorId);
  if (type == Assembling::warriorJson.end() || !type->is_object()) return std::nullopt;

  Json record = Json::object();
  record["id"] = product->id;
  for (const char* key : {"range", "damage", "moveSpeed", "reload", "hp"}) {
    // One missing value drops the whole record, and createWarrior() then spawns nothing.
    auto value = type->find(key);
    if (value == type->end()) return std::nullopt;
    record[key] = getStr(*value);
  }
  record["name"] = name;
  Json pos = Json::object();
  pos["x"] = fltText(position.x);
  pos["y"] = fltText(position.y);
  pos["z"] = fltText(position.z);
  record["pos"] = std::move(pos);
  return record;
}

void Production::on() {
  state = !state;
  OnOffButtonSpriteChange();
}

void Production::off() {
  // on() flips the switch, while this ends in off however often it is called.
  state = false;
  if (BuildingsMain::BM) BuildingsMain::BM->buildingViewClose();
}

void Production::changeProduct(const std::string& productId) {
  const Product* chosen = Assembling::products.get(productId);
  if (!chosen) return;  // not a product of the catalogue: the choice stays open
  product = chosen;
  BuildingsMain* bm = BuildingsMain::BM;
  if (!bm) return;
  if (GameObject* choice = bm->productionChoiseView.get()) choice->setActive(false);
  bm->buildingView();
}

void Production::OnOffButtonSpriteChange() {
  UIElements* ui = UIElements::UI;
  if (!ui) return;
  if (Image* button = ui->buildingOnOfUI.get()) button->sprite = state ? ui->buttonGreenUI : ui->buttonRedUI;
}
