/*
 * Creates buildings for both sides from catalogue entries, saved data or an opponent's records.
 * The build method settles every reason to refuse, takes payment for a fresh purchase, and then
 * assembles the object: template copy, record, health, optional weapon. After that the path
 * splits: finishOwn counts, names and connects the building to production, storage and parade,
 * while finishEnemy gives it the reported name and lists it in BuildingsMain's buildingsEnemy.
 * Opponent's records enter through netBuilding, which either updates a listed copy or calls build.
 * The order matters, since later steps use the record and the Hp component that earlier ones
 * attached.
 */
#include "base/BuildingBuilder.h"

#include <cmath>
#include <limits>

#include "army/Attack.h"
#include "army/Hp.h"
#include "army/Laboratory.h"
#include "army/Mounted.h"
#include "army/PoolObjects.h"
#include "army/SearchAny.h"
#include "army/SearchWarrior.h"
#include "base/BuildingTouch.h"
#include "base/BuildingsMain.h"
#include "core/Assembling.h"
#include "core/Building.h"
#include "core/Main.h"
#include "economy/Parade.h"
#include "economy/Production.h"
#include "economy/Storage.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace {

constexpr const char* kTemplateFolder = "Prefabs/Buildings/";
constexpr Vec3 kEnemyFacing{0, -180, 0};

// The static object lets build bind a reference to an empty map that outlives the call.
const OrderedMap<std::string>& noTexts() {
  static const OrderedMap<std::string> empty;
  return empty;
}
const OrderedMap<float>& noNumbers() {
  static const OrderedMap<float> empty;
  return empty;
}

float numberOr(const OrderedMap<float>& data, const char* key, float fallback = 0) {
  const float* v = data.get(key);
  return v ? *v : fallback;
}

// An absent key stays absent in the record, so later readers can tell "not given" from 0.
void copyNumber(Building& record, const OrderedMap<float>& data, const char* key) {
  if (const float* v = data.get(key)) record.dataF[key] = *v;
}

void copyText(Building& record, const OrderedMap<std::string>& data, const char* key) {
  if (const std::string* v = data.get(key)) record.dataS[key] = *v;
}

void makeTrigger(Collider* collider) {
  if (collider) collider->isTrigger = true;
}

// A saved level of 3.9 is level 3; values no level can have are treated as none.
int savedLevel(float lvl) {
  // NaN, infinities, 0 and negative levels all end as 1.
  if (!std::isfinite(lvl) || lvl < 1) return 1;
  // The largest int rounds up to 2147483648 as a float, so >= catches each value that the cast
  // below could not hold.
  if (lvl >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(lvl);
}

// A name whose object has been destroyed counts as free, so the same building can be reported and
// built again.
GameObject* registeredCopy(const std::string& name) {
  BuildingsMain* bm = BuildingsMain::BM;
  if (!bm) return nullptr;
  const Ref<GameObject>* ref = bm->buildingsEnemy.get(name);
  return ref ? ref->get() : nullptr;
}

}  // namespace

void BuildingBuilder::awake() {
  if (!BB) BB = this;
}

void BuildingBuilder::onDestroy() {
  if (BB == this) BB = nullptr;
}

GameObject* BuildingBuilder::build(const std::string& id, bool enemy, Vec3 position, const std::string& name, float hp,
                                   bool load, const OrderedMap<std::string>* dataBuildingTempS,
                                   const OrderedMap<float>* dataBuildingTempF) {
  // Needed when loading too: the template and the production list come from the catalogue entry
  // even if all other values are saved ones.
  const Building* entry = Assembling::buildings.get(id);
  if (!entry) return nullptr;
  // Loaded data replaces the catalogue's as a whole. A key missing from a save is not filled in
  // from the entry, and a null map acts as an empty one.
  const OrderedMap<std::string>& dataS = load ? (dataBuildingTempS ? *dataBuildingTempS : noTexts()) : entry->dataS;
  const OrderedMap<float>& dataF = load ? (dataBuildingTempF ? *dataBuildingTempF : noNumbers()) : entry->dataF;

  // The template always comes from the catalogue's "prefab", also when loading.
  GameObject* tmpl = Resources::load(kTemplateFolder + entry->dataSOr("prefab"));
  GameObject* parent = (enemy ? enemyParent : myParent).get();
  if (!tmpl || !parent) return nullptr;
  // The registry holds one copy per name: a repeated report of a new copy is dropped.
  if (enemy && registeredCopy(name)) return nullptr;

  // A zero position marks a building the player is still to place. An own building with a given
  // position, a loaded one or an enemy's is not paid for.
  const bool purchase = !load && !enemy && position == Vec3{};
  // Payment is the last check that can refuse, so a missing template or parent costs nothing, and
  // once paid the building is made.
  if (purchase && !payForPurchase(id)) return nullptr;

  GameObject* obj = World::current().instantiate(*tmpl, parent);
  if (enemy) obj->transform.setEulerAngles(kEnemyFacing);
  Building& record = addRecord(*obj, *entry, dataS, enemy);
  record.id = id;
  if (!obj->getComponent<BuildingTouch>()) obj->addComponent<BuildingTouch>();

  // An enemy at zero gets neither branch: it stays where the template copy appeared and its
  // collider is unchanged.
  if (position != Vec3{}) obj->transform.setPosition(position);
  else if (!enemy) makeTrigger(obj->getComponent<Collider>());  // free to overlap while it is placed

  attachHealth(*obj);
  copyNumber(record, dataF, "score");
  // Zero means "take the data's health": hp 80 and hpMax 100 in the data start it with 80 and 100.
  // An enemy's nonzero hp is applied later, in finishEnemy.
  if (hp == 0) obj->getComponent<Hp>()->start(numberOr(dataF, "hp"), numberOr(dataF, "hpMax"));
  armDefence(*obj, record, dataS, dataF, enemy);

  if (enemy) return finishEnemy(*obj, record, id, dataS, name, hp);
  finishOwn(*obj, record, *entry, dataS, dataF, load);
  return obj;
}

bool BuildingBuilder::payForPurchase(const std::string& id) {
  BuildingsMain* bm = BuildingsMain::BM;
  Storage* storage = Main::storage.get();
  // The main building is exempt from the limit (BuildingsMain::baseFull).
  if (!bm || !storage || !bm->canBuy(id)) return false;
  // Reached only after canBuy agreed, so a refusal leaves the storage untouched.
  storage->minusCostProducts(bm->purchasePrice(id));
  return true;
}

Building& BuildingBuilder::addRecord(GameObject& obj, const Building& entry, const OrderedMap<std::string>& dataS,
                                     bool enemy) {
  // An enemy copy gets a plain record whatever its data says, so it neither produces nor acts as a
  // laboratory here. For own buildings production is tested first and wins over "laboratory".
  if (enemy) return *obj.addComponent<Building>();
  if (!entry.production.empty()) return *obj.addComponent<Production>();
  if (const std::string* lab = dataS.get("laboratory")) {
    Laboratory* record = obj.addComponent<Laboratory>();
    record->dataS["laboratory"] = *lab;
    return *record;
  }
  return *obj.addComponent<Building>();
}

void BuildingBuilder::attachHealth(GameObject& obj) {
  Hp* hp = obj.getComponent<Hp>();
  // A template may bring its own Hp. Either way the object has one afterwards, which build and
  // finishEnemy rely on when they use it unchecked.
  if (!hp) hp = obj.addComponent<Hp>();
  if (GameObject* bar = hpBar.get())
    if (GameObject* barParent = hpBarParent.get()) hp->hpBar = World::current().instantiate(*bar, barParent);
  hp->hpBarPosition(obj.transform);
}

void BuildingBuilder::armDefence(GameObject& obj, Building& record, const OrderedMap<std::string>& dataS,
                                 const OrderedMap<float>& dataF, bool enemy) {
  const std::string* attackType = dataS.get("attackType");
  // This key alone decides whether the building is armed; without it range, damage and search type
  // are ignored.
  if (!attackType) return;
  Attack* weapon = *attackType == "Mounted" ? obj.addComponent<Mounted>() : obj.addComponent<Attack>();
  const std::string ammoId = dataS.get("ammo") ? *dataS.get("ammo") : std::string();
  Ammo* const* ammo = Assembling::ammos.get(ammoId);
  // An unknown or missing ammo id leaves the weapon without ammo, but still with its other values.
  weapon->ammo = ammo ? *ammo : nullptr;
  if (PoolObjects* pool = PoolObjects::PO) pool->addEffects(ammoId);
  copyText(record, dataS, "attackType");
  copyText(record, dataS, "ammo");

  struct WeaponValue {
    const char* key;
    float Attack::*field;
  };
  // Each key is paired with the Attack field it fills. With "range" 5 and no "speed", range
  // becomes 5 in weapon and record, while speed keeps the weapon's default and stays out of the
  // record.
  static constexpr WeaponValue kValues[] = {
      {"range", &Attack::range}, {"damage", &Attack::damage}, {"reload", &Attack::reload}, {"speed", &Attack::speed}};
  for (const WeaponValue& v : kValues)
    if (const float* value = dataF.get(v.key)) {
      weapon->*v.field = *value;
      record.dataF[v.key] = *value;
    }
  copyNumber(record, dataF, "splash");

  const std::string* search = dataS.get("enemySearch");
  if (!search) return;
  record.dataS["enemySearch"] = *search;
  Behaviour* behaviour = nullptr;
  if (*search == "SearchAny") behaviour = obj.addComponent<SearchAny>();
  else if (*search == "SearchWarrior") behaviour = obj.addComponent<SearchWarrior>();
  // The search looks through the opposite side's container. An unrecognised search name adds no
  // behaviour, though the record keeps the text.
  if (behaviour) behaviour->targetParent = enemy ? myParent : enemyParent;
}

void BuildingBuilder::finishOwn(GameObject& obj, Building& record, const Building& entry,
                                const OrderedMap<std::string>& dataS, const OrderedMap<float>& dataF, bool load) {
  BuildingsMain* bm = BuildingsMain::BM;
  if (bm) bm->changeCountBuilding(1);  // the main building counts too
  // The name is the counter's value before it rises: at 7 the building is called "7" and the next
  // one "8".
  obj.name = std::to_string(buildingsCount);
  buildingsCount += 1;

  // Null unless addRecord chose a Production, that is, unless the catalogue entry lists products.
  auto* production = dynamic_cast<Production*>(&record);
  if (const float* cycle = dataF.get("productionTime")) {
    record.dataF["productionTime"] = *cycle;
    if (production && !entry.production.empty()) {
      // Production starts with the first product in the entry's order and a full cycle ahead of
      // it. The product comes from the catalogue even for a loaded building.
      const Product& first = entry.production.begin()->second;
      record.dataS["product"] = first.id;
      production->product = Assembling::products.get(first.id);
      production->productionTimeMax = *cycle;
      production->productionTime = *cycle;
    }
  }
  if (const std::string* mainFlag = dataS.get("main")) {
    record.dataS["main"] = *mainFlag;
    const float limit = numberOr(dataF, "countBuildings");
    record.dataF["countBuildings"] = limit;
    if (bm) {
      // The limit is stored before changeCountBuilding(0), which adds no building, so that call
      // already works with the new limit.
      bm->countBuildingsMax = limit;
      bm->changeCountBuilding(0);
      if (GameObject* button = bm->mainBuildingButton.get()) button->setActive(false);
    }
  }
  if (dataS.contains("military")) record.dataS["military"] = "true";
  copyNumber(record, dataF, "power");
  if (const float* storage = dataF.get("storage")) {
    record.dataF["storage"] = *storage;
    // Without a capacity of its own the store uses "storage": 500 there and no "storageCapacity"
    // gives 500. The fill starts at 0, and the record is complete before it is registered.
    record.dataF["storageCapacity"] = numberOr(dataF, "storageCapacity", *storage);
    record.dataF["storageFill"] = 0;
    copyText(record, dataS, "productSave");
    if (Storage* stock = Main::storage.get()) stock->registerStorage(record);
  }
  if (const std::string* paradeFlag = dataS.get("parade")) {
    record.dataS["parade"] = *paradeFlag;
    record.dataF["warriorsCapacity"] = numberOr(dataF, "warriorsCapacity");
    record.dataF["storageFill"] = 0;
    if (Parade* housing = Main::parade) housing->registerParade(record);
    makeTrigger(obj.getComponent<BoxCollider>());
  }
  const std::string* state = dataS.get("state");
  // A missing "state" counts as running; any text but "true" leaves production off. It comes after
  // the product and cycle are set, so on() finds them in place.
  if (production && (!state || *state == "true")) production->on();
  if (bm) bm->selectBuilding = &obj;
  record.enemy = false;
  const float* lvl = dataF.get("lvl");
  // A level in catalogue data is ignored; only a loaded building can start above 1.
  record.lvl = load && lvl ? savedLevel(*lvl) : 1;
}

GameObject* BuildingBuilder::finishEnemy(GameObject& obj, Building& record, const std::string& id,
                                         const OrderedMap<std::string>& dataS, const std::string& name, float hp) {
  record.id = id;
  record.enemy = true;
  if (dataS.contains("parade")) makeTrigger(obj.getComponent<BoxCollider>());
  // The opponent's name is kept instead of one from buildingsCount, because later reports find the
  // copy by it.
  obj.name = name;
  // A record without health keeps the data's, as for every building built with hp 0.
  if (hp != 0) obj.getComponent<Hp>()->start(hp);
  if (BuildingsMain* bm = BuildingsMain::BM) bm->buildingsEnemy.set(name, &obj);
  return &obj;
}

void BuildingBuilder::netBuilding(const Json& obj) {
  // A record that cannot be read stops where it fails; the game goes on.
  try {
    if (!obj.is_object()) return;
    // Health and name are read first because all three kinds of record need them, even one that
    // just moves a building.
    const float hp = getFlt(obj.at("hp"));
    const std::string name = getStr(obj.at("name"));
    if (!std::isfinite(hp)) return;
    // Tested before "position", so a record with both changes health and moves nothing. An update
    // for an unlisted name is dropped and never builds.
    if (obj.contains("up")) {
      if (GameObject* copy = registeredCopy(name))
        if (Hp* health = copy->getComponent<Hp>()) health->upNet(hp);
      return;
    }
    const Json& pos = obj.at("pos");
    const Vec3 p{getFlt(pos.at("x")), getFlt(pos.at("y")), getFlt(pos.at("z"))};
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    if (obj.contains("position")) {
      if (GameObject* copy = registeredCopy(name)) {
        copy->transform.setPosition(p);
        // The bar is a separate object under its own parent, so it has to be placed again after
        // the building moves.
        if (Hp* health = copy->getComponent<Hp>()) health->hpBarPosition(copy->transform);
      }
      return;
    }
    // All values are read before build starts, so an unreadable id or coordinate leaves no
    // half-made building.
    build(getStr(obj.at("id")), kEnemySide, p, name, hp, kFromCatalogue);
  } catch (const FormatError&) {
  } catch (const Json::exception&) {
  }
}
