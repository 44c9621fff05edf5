// The three saved texts (buildings, warriors, stock), the warrior types and the wave
// number: how they are printed and how they are read back.
//
// Reading is forgiving: a stored text that the game did not write (not JSON, an id the
// catalogue lacks, a member of the wrong kind) never stops the game. Whatever can be
// restored is; the rest is skipped, the whole text is kept aside under its backup key,
// and a text that cannot be read at all restores nothing, as an empty text does.
#include <algorithm>
#include <array>
#include <cmath>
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
#include "economy/Parade.h"
#include "economy/Production.h"
#include "economy/Storage.h"
#include "platform/PlayerPrefs.h"
#include "save/DataSave.h"
#include "save/SaveNotices.h"
#include "save/SavedText.h"

namespace saved {

namespace {
constexpr int kAsideSlots = 100;
}

std::string keepAside(const std::string& key, const std::string& text) {
  if (text.empty()) return "";
  for (int slot = 1; slot <= kAsideSlots; ++slot) {
    std::string aside = key + ".bad" + (slot == 1 ? "" : "." + std::to_string(slot));
    if (PlayerPrefs::hasKey(aside)) {
      if (PlayerPrefs::getString(aside) == text) return aside;  // kept already
      continue;
    }
    PlayerPrefs::setString(aside, text);
    tell("aside-" + key,
         std::string("the saved \"")
             .append(key)
             .append("\" could not all be used; the text is kept as \"")
             .append(aside)
             .append("\""),
         false);
    return aside;
  }
  tell("aside-full-" + key,
       "the saved \"" + key + "\" could not all be used, and its " + std::to_string(kAsideSlots) +
           " spare copies are taken: it is not kept again",
       true);
  return "";
}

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
  if (bad) keepAside(key, text);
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

// Into out, emptied first: one writer serves every building of a save.
void buildingText(JsonObjectWriter& out, const Building& record, const Hp* hp, Vec3 position) {
  out.clear();
  out.add("id", idNumber(record.id));
  out.addNumber("lvl", record.lvl);
  out.addFltString("x", position.x);
  out.addFltString("y", position.y);
  out.addFltString("z", position.z);
  out.addFltString("hp", hp ? hp->count : 0);
  out.addFltString("hpMax", hp ? hp->countMax : 0);
  if (const auto* production = dynamic_cast<const Production*>(&record)) out.addBool("state", production->state);
  // The "#" keeps a text that looks like a number (a warehouse's "productSave" 0) a text.
  for (const auto& [key, value] : record.dataS) out.addString(key, value, "#");
  for (const auto& [key, value] : record.dataF) out.addFltString(key, value);
}

void warriorText(JsonObjectWriter& out, const Warrior& warrior, const Hp* hp, Vec3 position) {
  out.clear();
  out.add("id", idNumber(warrior.id));
  out.addNumber("x", position.x);
  out.addNumber("y", position.y);
  out.addNumber("z", position.z);
  out.addNumber("hp", hp ? hp->count : 0.0f);
  for (const auto& [key, value] : warrior.dataF) out.addNumber(key, value);
  for (const auto& [key, value] : warrior.dataS) out.addString(key, value);
}

// --- reading a building back

bool isNumber(const Json& node) { return tryGetFlt(node).has_value(); }

// --- values no game could have reached
//
// A stored value far outside what play can reach (a damaged or edited file) would
// break the game: a stock of -1e9, a capacity of NaN, a production cycle of 0 that
// trains every frame. Such a value is replaced by the catalogue's (or clamped), or
// the record is skipped, and the text counts as bad (it is kept aside).

constexpr float kMaxLevel = 1000;    // every upgrade costs level squared: far beyond play
constexpr float kFieldLimit = 1000;  // |x|, |y|, |z| of anything on the field
constexpr float kMaxAmount = 1e9f;   // health, capacities, stock, power, damage, ...
constexpr float kMinCycle = 0.5f;    // seconds: a production cycle or a reload
constexpr int kMaxWave = 100000;
// Warriors beyond the places of the restored barracks: a few are reachable (a barrack
// lost in a match leaves its warriors), hundreds are not.
constexpr float kUnhousedWarriors = 20;

bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// The building's values made plausible; false when it cannot stand anywhere.
bool plausibleBuilding(OrderedMap<float>& F, const Building* entry, bool& bad) {
  for (const char* axis : {"x", "y", "z"})
    if (const float* v = F.get(axis); !v || !within(*v, -kFieldLimit, kFieldLimit)) return false;
  auto replace = [&](const std::string& key, float value) {
    F.set(key, value);
    bad = true;
  };
  auto catalogueValue = [&](const std::string& key, float fallback) {
    const float* v = entry ? entry->dataF.get(key) : nullptr;
    return v ? *v : fallback;
  };
  for (const auto& key : F.keys()) {
    const float value = *F.get(key);
    if (key == "id" || key == "x" || key == "y" || key == "z" || key == "hp") continue;
    if (key == "lvl") {
      if (!within(value, 1, kMaxLevel)) replace(key, std::isfinite(value) ? std::clamp(value, 1.0f, kMaxLevel) : 1);
    } else if (key == "hpMax") {
      if (!within(value, 1, kMaxAmount)) replace(key, catalogueValue("hp", 1));
    } else if (key == "productionTime" || key == "reload") {
      if (!within(value, kMinCycle, kMaxAmount)) replace(key, std::max(catalogueValue(key, kMinCycle), kMinCycle));
    } else if (!within(value, 0, kMaxAmount)) {
      replace(key, std::clamp(catalogueValue(key, 0), 0.0f, kMaxAmount));
    }
  }
  const float hpMax = F.contains("hpMax") ? *F.get("hpMax") : catalogueValue("hp", 1);
  if (const float* hp = F.get("hp"); hp && !within(*hp, 0, hpMax)) replace("hp", hpMax);
  return true;
}

// A saved warrior's values: anything out of range skips it.
bool plausibleWarrior(const Json& warrior) {
  for (const char* axis : {"x", "y", "z"})
    if (!within(getFlt(warrior.at(axis)), -kFieldLimit, kFieldLimit)) return false;
  for (const char* key : {"hp", "speed"})
    if (!within(getFlt(warrior.at(key)), 1e-6f, kMaxAmount)) return false;
  for (const char* key : {"range", "damage", "moveSpeed"})
    if (!within(getFlt(warrior.at(key)), 0, kMaxAmount)) return false;
  return within(getFlt(warrior.at("reload")), kMinCycle / 10, kMaxAmount);
}

// Every number of a stored warrior type finite and in range, its level a reachable one.
bool plausibleNumbers(const Json& node) {
  if (node.is_object() || node.is_array()) {
    for (const auto& child : node)
      if (!plausibleNumbers(child)) return false;
    return true;
  }
  const std::optional<float> number = node.is_string() || node.is_number() ? tryGetFlt(node) : std::nullopt;
  return !number || within(*number, -kMaxAmount, kMaxAmount);
}

bool plausibleType(const Json& type) {
  if (!plausibleNumbers(type)) return false;
  const auto lvl = type.find("lvl");
  if (lvl != type.end() && !within(getFlt(*lvl), 1, kMaxLevel)) return false;
  for (const char* key : {"hp", "speed", "reload"})
    if (const auto it = type.find(key); it != type.end() && !(getFlt(*it) > 0)) return false;
  for (const char* key : {"range", "damage", "moveSpeed"})
    if (const auto it = type.find(key); it != type.end() && !(getFlt(*it) >= 0)) return false;
  return true;
}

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

// Builds one saved building and registers it; false when it cannot be restored. Sets
// bad when a value had to be replaced.
bool restoreBuilding(const Json& building, bool& bad) {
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
  if (!id || !x || !y || !z || !std::isfinite(*id)) return false;
  const Building* entry = Assembling::buildings.get(fltText(*id));
  // A value the kind holds as a number, stored as a text ("NaN"): the kind's number.
  for (const auto& key : S.keys())
    if (entry && entry->dataF.contains(key)) {
      S.erase(key);
      bad = true;
    }
  // Health the text does not give as a number is the kind's health at creation.
  if (!F.contains("hp") && entry) F.set("hp", entry->dataFOr("hp"));
  if (!plausibleBuilding(F, entry, bad)) return false;
  const Vec3 position{*F.get("x"), *F.get("y"), *F.get("z")};
  GameObject* obj = nullptr;
  try {
    obj = builder->build(fltText(*F.get("id")), BuildingBuilder::kOwnSide, position, "", BuildingBuilder::kDataHp,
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
  if (!builder || !warriorAsWritten(warrior) || !plausibleWarrior(warrior)) return false;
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
    if (it != stored.end() && sameShape(*it, member.value()) && plausibleType(*it)) {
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
  JsonObjectWriter building;
  buildingRecords_.resize(bm->buildings.size());
  size_t place = 0;
  for (const auto& [name, ref] : bm->buildings) {
    const GameObject* obj = ref.get();
    SavedRecords& records = buildingRecords_[place++];
    const Building* record = obj ? records.building.get(*obj) : nullptr;
    if (!record) continue;
    buildingText(building, *record, records.hp.get(*obj), nearSide(obj->transform.position()));
    out.addObject(name, building);
  }
  return out.str();
}

std::string DataSave::warriorsSerialization() const {
  JsonObjectWriter out;
  WarriorMain* army = WarriorMain::WM;
  if (!army) return out.str();
  const NearSide nearSide;  // warriors use the extent of the buildings
  JsonObjectWriter text;
  warriorRecords_.resize(army->warriors.size());
  size_t place = 0;
  for (const auto& [name, ref] : army->warriors) {
    const GameObject* obj = ref.get();
    SavedRecords& records = warriorRecords_[place++];
    const Warrior* warrior = obj ? records.warrior.get(*obj) : nullptr;
    if (!warrior) continue;
    // A warrior dying at this moment is not part of the army any more.
    const Hp* hp = records.hp.get(*obj);
    if (hp && !(hp->count > 0)) continue;
    warriorText(text, *warrior, hp, nearSide(obj->transform.position()));
    out.addObject(name, text);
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
    if (restoreBuilding(building, stored.bad)) restoredAny = true;
    else stored.bad = true;
  }
  stored.keepAsideIfBad();
  // "{}" is a base without buildings, as saved; an empty or unreadable text is no base.
  baseRestored_ = !stored.empty() && (restoredAny || (!stored.bad && stored.root.empty()));
}

void DataSave::warrirorsLoad() {
  saved::StoredText stored(saved::kWarriors);
  const OrderedMap<float> noOverrides{{"false", 1}};
  const float places = (Main::parade ? Main::parade->capacity : 0) + kUnhousedWarriors;
  float restored = 0;
  for (const auto& member : stored.root.items()) {
    // A dead warrior (saved as it fell) is no damage to the text: it is left out alone.
    if (const Json& w = member.value(); w.is_object() && w.contains("hp"))
      if (const std::optional<float> hp = tryGetFlt(w.at("hp")); hp && *hp <= 0) continue;
    if (restored + 1 > places || !restoreWarrior(member.value(), noOverrides)) stored.bad = true;
    else restored += 1;
  }
  stored.keepAsideIfBad();
}

void DataSave::productsLoad() {
  saved::StoredText stored(saved::kProducts);
  Storage* storage = Main::storage.get();
  for (const auto& member : stored.root.items()) {
    const Json& entry = member.value();
    const std::optional<float> count =
        entry.is_object() && entry.contains("count") ? tryGetFlt(entry.at("count")) : std::nullopt;
    if (!count || !within(*count, 0, kMaxAmount) || !entry.contains("id")) {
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
  if (!count || *count < 0 || *count > kMaxWave) {
    // No wave number the game could have written; the current one stays.
    saved::keepAside(saved::kCountWaves, text);
    return;
  }
  saved::changeWaveNumber(*count);
}
