// The three saved texts (buildings, warriors, stock), the warrior types and the wave
// number: how they are printed and how they are read back.
//
// Reading is forgiving: a stored text that the game did not write (not JSON, an id the
// catalogue lacks, a member of the wrong kind) never stops the game. Whatever can be
// restored is; the rest is skipped, the whole text is kept aside under its backup key,
// and a text that cannot be read at all restores nothing, as an empty text does.
#include <array>
#include <string_view>

#include "army/Hp.h"
#include "army/Warrior.h"
#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "base/BuildingBuilder.h"
#include "base/BuildingsMain.h"
#include "core/Assembling.h"
#include "core/Building.h"
#include "core/Main.h"
#include "economy/Production.h"
#include "economy/Storage.h"
#include "platform/PlayerPrefs.h"
#include "save/DataSave.h"
#include "save/SavedText.h"

namespace saved {

std::string backupKey(const std::string& key) { return key + ".bad"; }

StoredText::StoredText(std::string storedKey) : key(std::move(storedKey)), text(PlayerPrefs::getString(key)) {
  try {
    root = parseJsonOrEmpty(text);
  } catch (const FormatError&) {
    bad = true;
  }
  if (!root.is_object()) {
    root = Json::object();
    bad = true;
  }
}

void StoredText::keepAsideIfBad() const {
  if (bad) PlayerPrefs::setString(backupKey(key), text);
}

}  // namespace saved

namespace {

// An id text as the JSON number it reads as ("10" is written 10).
Json idNumber(const std::string& id) {
  if (const std::optional<int> number = tryIntFromText(id)) return *number;
  if (const std::optional<float> number = tryFltFromText(id)) return *number;
  return id;  // no catalogue id is like this; kept readable all the same
}

// While the base stands mirrored on the far side of a match layout, positions are
// saved as they stand on the near side; the mirror is its own inverse.
struct NearSide {
  bool mirrored = false;
  float span = 0;

  NearSide() {
    if (BuildingsMain* bm = BuildingsMain::BM; bm && bm->twoPositionCheck == -1) {
      mirrored = true;
      span = bm->mirrorSpan();
    }
  }
  Vec3 operator()(Vec3 p) const { return mirrored ? BuildingsMain::mirrorPosition(p, span) : p; }
};

std::string buildingText(const GameObject& obj, const Building& record, Vec3 position) {
  const Hp* hp = obj.getComponent<Hp>();
  JsonObjectWriter out;
  out.add("id", idNumber(record.id));
  out.add("lvl", record.lvl);
  out.add("x", fltText(position.x));
  out.add("y", fltText(position.y));
  out.add("z", fltText(position.z));
  out.add("hp", fltText(hp ? hp->count : 0));
  out.add("hpMax", fltText(hp ? hp->countMax : 0));
  if (const auto* production = dynamic_cast<const Production*>(&record)) out.add("state", production->state);
  // The "#" keeps a text that looks like a number (a warehouse's "productSave" 0) a text.
  for (const auto& [key, value] : record.dataS) out.add(key, value + "#");
  for (const auto& [key, value] : record.dataF) out.add(key, fltText(value));
  return out.str();
}

std::string warriorText(const Warrior& warrior, const Hp* hp, Vec3 position) {
  JsonObjectWriter out;
  out.add("id", idNumber(warrior.id));
  out.add("x", position.x);
  out.add("y", position.y);
  out.add("z", position.z);
  out.add("hp", hp ? hp->count : 0.0f);
  for (const auto& [key, value] : warrior.dataF) out.add(key, value);
  for (const auto& [key, value] : warrior.dataS) out.add(key, value);
  return out.str();
}

// --- reading a building back

bool isNumber(const Json& node) { return tryGetFlt(node).has_value(); }

// The members the game always writes for a building, with the kinds it writes them in.
bool buildingAsWritten(const Json& building) {
  for (const char* key : {"id", "lvl", "x", "y", "z", "hp", "hpMax"}) {
    const auto it = building.find(key);
    if (it == building.end() || !isNumber(*it)) return false;
  }
  const auto state = building.find("state");
  return state == building.end() || state->is_boolean();
}

// Splits a building's members into numbers (F) and texts (S). The reader looks a name
// up by its first occurrence; parseJson keeps only that one, so a name repeated in the
// text (a data key equal to a fixed member's name) comes back with its first value. The
// texts the game writes never hold a name twice in a way that could change what the
// builder reads.
void splitMembers(const Json& building, OrderedMap<float>& F, OrderedMap<std::string>& S) {
  for (const auto& member : building.items()) {
    const std::string& k = member.key();
    const std::optional<float> number = F.contains(k) ? std::nullopt : tryGetFlt(member.value());
    if (number) {
      F.set(k, *number);
    } else {
      std::string text = getStr(member.value());
      std::erase(text, '#');
      S.set(k, std::move(text));
    }
  }
}

// Builds one saved building and registers it; false when it cannot be restored.
bool restoreBuilding(const Json& building) {
  BuildingBuilder* builder = BuildingBuilder::BB;
  BuildingsMain* bm = BuildingsMain::BM;
  if (!builder || !bm || !building.is_object()) return false;
  OrderedMap<float> F;
  OrderedMap<std::string> S;
  splitMembers(building, F, S);
  const float* id = F.get("id");
  const float* x = F.get("x");
  const float* y = F.get("y");
  const float* z = F.get("z");
  if (!id || !x || !y || !z) return false;
  // Health the text does not give as a number is the kind's health at creation.
  if (!F.contains("hp"))
    if (const Building* entry = Assembling::buildings.get(fltText(*id))) F.set("hp", entry->dataFOr("hp"));
  GameObject* obj = nullptr;
  try {
    obj = builder->build(fltText(*id), BuildingBuilder::kOwnSide, {*x, *y, *z}, "", BuildingBuilder::kDataHp,
                         BuildingBuilder::kFromSavedData, &S, &F);
  } catch (const std::exception&) {
    return false;  // a value the builder could not use; the next building still comes back
  }
  if (!obj) return false;  // an id the catalogue lacks
  // The builder named it after the building count, the key the registry expects.
  bm->buildings.set(obj->name, obj);
  return true;
}

// --- reading a warrior back

constexpr std::array kWarriorNumbers = {"x", "y", "z", "hp", "range", "reload", "damage", "moveSpeed", "speed"};
constexpr std::array kWarriorTexts = {"type", "enemySearch", "prefab", "ammo"};

// The warrior builder reads every one of these from a saved warrior.
bool warriorAsWritten(const Json& warrior) {
  if (!warrior.is_object() || !warrior.contains("id")) return false;
  for (const char* key : kWarriorNumbers) {
    const auto it = warrior.find(key);
    if (it == warrior.end() || !isNumber(*it)) return false;
  }
  for (const char* key : kWarriorTexts) {
    const auto it = warrior.find(key);
    if (it == warrior.end() || !it->is_string()) return false;
  }
  return true;
}

bool restoreWarrior(const Json& warrior, const OrderedMap<float>& noOverrides) {
  WarriorBuilder* builder = WarriorBuilder::WB;
  if (!builder || !warriorAsWritten(warrior)) return false;
  const Vec3 position{getFlt(warrior.at("x")), getFlt(warrior.at("y")), getFlt(warrior.at("z"))};
  try {
    return builder->spawnWarrior(getStr(warrior.at("id")), position, WarriorBuilder::kOwnSide, "", noOverrides,
                                 WarriorBuilder::kFromSavedRecord, warrior) != nullptr;
  } catch (const std::exception&) {
    return false;  // a value the builder could not use; the next warrior still comes back
  }
}

// --- the warrior types

// Whether a stored value can stand where the catalogue has catalogue: every member the
// catalogue record holds is there, a number where it holds a number, an object or a
// list where it holds one. Further members are allowed.
bool sameShape(const Json& stored, const Json& catalogue) {
  if (catalogue.is_object()) {
    if (!stored.is_object()) return false;
    for (const auto& member : catalogue.items()) {
      const auto it = stored.find(member.key());
      if (it == stored.end() || !sameShape(*it, member.value())) return false;
    }
    return true;
  }
  if (catalogue.is_array()) {
    if (!stored.is_array() || stored.size() != catalogue.size()) return false;
    for (size_t i = 0; i < catalogue.size(); ++i)
      if (!sameShape(stored[i], catalogue[i])) return false;
    return true;
  }
  if (isNumber(catalogue)) return isNumber(stored);
  return stored.is_primitive() && !stored.is_null();
}

// The stored types, record by record: a record that cannot stand in for the
// catalogue's keeps the one in memory. Sets bad when anything was left out.
Json mergedWarriorTypes(const Json& stored, bool& bad) {
  const Json& catalogue = Assembling::warriorJsonMain;
  for (const auto& member : stored.items())
    if (!catalogue.contains(member.key())) bad = true;  // a type the catalogue lacks
  Json merged = Json::object();
  for (const auto& member : catalogue.items()) {
    const std::string& id = member.key();
    const auto it = stored.find(id);
    if (it != stored.end() && sameShape(*it, member.value())) {
      merged[id] = *it;
      continue;
    }
    bad = true;
    const auto current = Assembling::warriorJson.find(id);
    merged[id] = current != Assembling::warriorJson.end() ? *current : member.value();
  }
  return merged;
}

}  // namespace

// ---------------------------------------------------------------- printing

std::string DataSave::buildingsSerialization() const {
  JsonObjectWriter out;
  BuildingsMain* bm = BuildingsMain::BM;
  if (!bm) return out.str();
  const NearSide nearSide;
  for (const auto& [name, ref] : bm->buildings) {
    const GameObject* obj = ref.get();
    const Building* record = obj ? obj->getComponent<Building>() : nullptr;
    if (!record) continue;
    out.addRaw(name, buildingText(*obj, *record, nearSide(obj->transform.position())));
  }
  return out.str();
}

std::string DataSave::warriorsSerialization() const {
  JsonObjectWriter out;
  WarriorMain* army = WarriorMain::WM;
  if (!army) return out.str();
  const NearSide nearSide;  // warriors use the extent of the buildings
  for (const auto& [name, ref] : army->warriors) {
    const GameObject* obj = ref.get();
    const Warrior* warrior = obj ? obj->getComponent<Warrior>() : nullptr;
    if (!warrior) continue;
    out.addRaw(name, warriorText(*warrior, obj->getComponent<Hp>(), nearSide(obj->transform.position())));
  }
  return out.str();
}

std::string DataSave::productsSerialization() const {
  Json out = Json::object();
  if (Storage* storage = Main::storage.get())
    for (const auto& [id, product] : storage->products) out[id] = Json{{"id", id}, {"count", product.count}};
  return writeJson(out);
}

// ---------------------------------------------------------------- reading

void DataSave::buildingsLoad() {
  saved::StoredText stored(saved::kBuildings);
  bool restoredAny = false;
  for (const auto& member : stored.root.items()) {
    const Json& building = member.value();
    if (!building.is_object() || !buildingAsWritten(building)) stored.bad = true;
    if (restoreBuilding(building)) restoredAny = true;
    else stored.bad = true;
  }
  stored.keepAsideIfBad();
  // "{}" is a base without buildings, as saved; an empty or unreadable text is no base.
  baseRestored_ = !stored.empty() && (restoredAny || (!stored.bad && stored.root.empty()));
}

void DataSave::warrirorsLoad() {
  saved::StoredText stored(saved::kWarriors);
  const OrderedMap<float> noOverrides{{"false", 1}};
  for (const auto& member : stored.root.items())
    if (!restoreWarrior(member.value(), noOverrides)) stored.bad = true;
  stored.keepAsideIfBad();
}

void DataSave::productsLoad() {
  saved::StoredText stored(saved::kProducts);
  Storage* storage = Main::storage.get();
  for (const auto& member : stored.root.items()) {
    const Json& entry = member.value();
    const std::optional<float> count =
        entry.is_object() && entry.contains("count") ? tryGetFlt(entry.at("count")) : std::nullopt;
    if (!count || !entry.contains("id")) {
      stored.bad = true;
      continue;
    }
    const std::string id = getStr(entry.at("id"));
    if (!Assembling::products.contains(id)) {
      stored.bad = true;
      continue;
    }
    // Limited to the capacity of the warehouses restored; a product without one gains nothing.
    if (storage) storage->plusProduct(id, *count, false);
  }
  stored.keepAsideIfBad();
}

void DataSave::restoreWarriorTypes() {
  saved::StoredText stored(saved::kWarriorJson);
  if (stored.empty()) return;  // nothing saved: the types in memory stay
  if (!stored.bad) {
    bool incomplete = false;
    Json merged = mergedWarriorTypes(stored.root, incomplete);
    // A text the game wrote comes back exactly as it was, member order included.
    Assembling::warriorJson = incomplete ? std::move(merged) : stored.root;
    stored.bad = incomplete;
  }
  stored.keepAsideIfBad();
}

void DataSave::restoreWaveNumber() {
  const std::string text = PlayerPrefs::getString(saved::kCountWaves);
  if (text.empty()) return;  // nothing saved: the wave number stays
  const std::optional<int> count = tryIntFromText(text);
  if (!count || *count < 0) {
    // No wave number the game could have written; the current one stays.
    PlayerPrefs::setString(saved::backupKey(saved::kCountWaves), text);
    return;
  }
  saved::changeWaveNumber(*count);
}
