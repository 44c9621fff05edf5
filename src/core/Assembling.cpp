/*
 * Turns the JSON texts below into the static lookup tables that Assembling shares with the rest of
 * the game. Constructing an Assembling does the whole job: it clears the tables, parses the texts
 * into trees, then walks those trees to fill products, building kinds and ammunition. Warrior
 * types get no records of their own and stay JSON trees. The read helpers copy one building text
 * into the maps of a Building, throwing when a required key is absent. Ammunition entries point at
 * components of the world's templates, so the world and its projectile templates must exist before
 * construction.
 */
#include "core/Assembling.h"

#include <stdexcept>
#include <utility>

#include "army/Ammo.h"
#include "army/Hp.h"
#include "core/Main.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace {

// One catalogue entry: the key it gets in the parsed tree, and its JSON text. The tables are keyed
// by the id inside the text instead, so the two must agree.
struct CatalogueText {
  const char* id;
  const char* text;
};

// Fractions are written as strings with a decimal comma, as the catalogue always was;
// getFlt reads them.
constexpr CatalogueText kProducts[] = {
    {"0", R"({"id":0,"img":"0"})"},
    {"1", R"({"id":1,"img":"1","structure":{"0":{"id":"0","count":1}}})"},
    {"2", R"({"id":2,"img":"2","structure":{"0":{"id":"0","count":1},"1":{"id":"1","count":1}}})"},
    {"3", R"({"id":3,"img":"3","warrior":"0","structure":{"0":{"id":"0","count":15},"1":{"id":"1","count":10}}})"},
    {"4", R"({"id":4,"img":"4","warrior":"1","structure":{"0":{"id":"0","count":25},"1":{"id":"1","count":15}}})"},
};

// In build menu order.
constexpr CatalogueText kBuildings[] = {
    {"0", R"({"id":0,"prefab":"Goldmine","img":"Gold mine","hp":500,"score":10,"power":1,"productionTime":5,
      "production":{"0":{"id":"0","count":2}},
      "cost":{"0":{"id":"0","count":10}},
      "lvlUp1":{"hp":"50","productionTime":"0,13","power":"0,21",
        "cost":{"0":{"id":"0","count":30,"factor":3,"lvl":1},"1":{"id":"1","count":17,"factor":2,"lvl":7}}}})"},
    {"1", R"({"id":1,"prefab":"Ironmine","img":"Iron mine","hp":600,"score":15,"power":1,"productionTime":7,
      "production":{"1":{"id":"1","count":1}},
      "cost":{"0":{"id":"0","count":30}},
      "lvlUp1":{"hp":"110","productionTime":"0,11","power":"0,14",
        "cost":{"0":{"id":"0","count":50,"factor":3,"lvl":1},"1":{"id":"1","count":30,"factor":2,"lvl":7}}}})"},
    {"2",
     R"({"id":2,"prefab":"Goldwarehouse","img":"Gold warehouse","hp":800,"score":17,"storage":1000,"productSave":"0",
      "cost":{"0":{"id":"0","count":50}},
      "lvlUp1":{"hp":"100","storage":"100",
        "cost":{"0":{"id":"0","count":30,"factor":"2","lvl":1},"1":{"id":"1","count":15,"factor":"1,5","lvl":5}}}})"},
    {"7",
     R"({"id":7,"prefab":"Ironwarehouse","img":"Iron warehouse","hp":800,"score":20,"storage":500,"productSave":"1",
      "cost":{"0":{"id":"0","count":500}},
      "lvlUp1":{"hp":"100","storage":"70",
        "cost":{"0":{"id":"0","count":40,"factor":"2","lvl":1},"1":{"id":"1","count":20,"factor":"1,5","lvl":5}}}})"},
    {"9", R"({"id":9,"prefab":"Cannon","img":"Cannon","hp":1500,"score":25,
      "attack":{"type":"Shooting","enemySearch":"SearchWarrior","ammo":"1","range":8,"reload":"1","speed":20,"damage":40,"splash":1},
      "cost":{"0":{"id":"0","count":70},"1":{"id":"1","count":50}},
      "lvlUp1":{"hp":"200","range":"0,1","damage":"0,3","reload":"0,05",
        "cost":{"0":{"id":"0","count":100,"factor":3,"lvl":1},"1":{"id":"1","count":50,"factor":2,"lvl":5}}}})"},
    {"10", R"({"id":10,"prefab":"Rocket","img":"Rocket","hp":1500,"score":27,
      "attack":{"type":"Shooting","enemySearch":"SearchWarrior","ammo":"2","range":8,"reload":"3","speed":20,"damage":90,"splash":4},
      "cost":{"0":{"id":"0","count":70},"1":{"id":"1","count":50}},
      "lvlUp1":{"hp":"200","range":"0,1","damage":"0,3","reload":"0,05",
        "cost":{"0":{"id":"0","count":100,"factor":3,"lvl":1},"1":{"id":"1","count":50,"factor":2,"lvl":5}}}})"},
    {"3", R"({"id":3,"prefab":"Mortar","img":"Mortar","hp":1500,"score":30,
      "attack":{"type":"Mounted","enemySearch":"SearchWarrior","ammo":"0","range":15,"reload":4,"speed":10,"damage":70,"splash":7},
      "cost":{"0":{"id":"0","count":1000},"1":{"id":"1","count":500}},
      "lvlUp1":{"hp":"100","range":"0,2","damage":"0,6","reload":"0,04",
        "cost":{"0":{"id":"0","count":200,"factor":3,"lvl":1},"1":{"id":"1","count":100,"factor":2,"lvl":5}}}})"},
    {"4", R"({"id":4,"prefab":"Casern","img":"Casern","hp":700,"score":35,"military":"true","productionTime":4,
      "production":{"3":{"id":"3","count":1},"4":{"id":"4","count":1}},
      "cost":{"0":{"id":"0","count":100},"1":{"id":"1","count":70}},
      "lvlUp1":{"hp":"120","productionTime":"0,1",
        "cost":{"0":{"id":"0","count":130,"factor":3,"lvl":1},"1":{"id":"1","count":70,"factor":2,"lvl":1}}}})"},
    {"5", R"({"id":5,"prefab":"Barrack","img":"Barrack","hp":500,"score":37,"parade":"true","warriorsCapacity":5,
      "cost":{"0":{"id":"0","count":100},"1":{"id":"1","count":70}},
      "lvlUp1":{"hp":"110","warriorsCapacity":"0,52",
        "cost":{"0":{"id":"0","count":100,"factor":3,"lvl":1},"1":{"id":"1","count":50,"factor":2,"lvl":5}}}})"},
    {"6", R"({"id":6,"prefab":"Main","img":"Main","hp":2000,"score":10,"main":"true","countBuildings":7,
      "cost":{"0":{"id":"0","count":100}},
      "lvlUp1":{"hp":"300","countBuildings":"0,3",
        "cost":{"0":{"id":"0","count":200,"factor":5,"lvl":1},"1":{"id":"1","count":150,"factor":3,"lvl":3}}}})"},
    {"8", R"({"id":8,"prefab":"Laboratory","img":"Laboratory","hp":1200,"score":50,"laboratory":1,
      "cost":{"0":{"id":"0","count":1500},"1":{"id":"1","count":500}},
      "lvlUp1":{"hp":"100","laboratory":1,
        "cost":{"0":{"id":"0","count":50,"factor":"2","lvl":1},"1":{"id":"1","count":30,"factor":"1,5","lvl":5}}}})"},
};

// The type is also the name of the template to load. Attack texts refer to these entries by id:
// the Cannon's ammo "1" is the Arrow entry, the Mortar's "0" the CannonBall.
constexpr CatalogueText kAmmos[] = {
    {"0", R"({"id":0,"speed":10,"hp":100,"type":"CannonBall"})"},
    {"1", R"({"id":1,"speed":30,"hp":20,"type":"Arrow"})"},
    {"2", R"({"id":2,"speed":20,"hp":20,"type":"Rocket"})"},
};

// Linked to the products in both directions: product "3" names warrior "0", and warrior "0" names
// productId "3". Change both sides together.
constexpr CatalogueText kWarriors[] = {
    {"0", R"({"id":0,"lvl":1,"prefab":"Melee","productId":"3","enemySearch":"SearchAny","reload":2,"range":1,"ammo":"1",
      "damage":10,"moveSpeed":4,"speed":10,"hp":150,"type":"Shooting",
      "lvlUp":{"hp":"8","damage":"0,1","range":"0,03","reload":"0,06","moveSpeed":"0,2",
        "cost":{"0":{"id":"0","count":55,"factor":"2","lvl":1},"1":{"id":"1","count":35,"factor":"1,5","lvl":5}}}})"},
    {"1",
     R"({"id":1,"lvl":1,"prefab":"Archer","productId":"4","enemySearch":"SearchAny","reload":1,"range":3,"ammo":"1",
      "damage":20,"moveSpeed":6,"speed":10,"hp":70,"type":"Shooting",
      "lvlUp":{"hp":"3","damage":"0,15","range":"0,1","reload":"0,04","moveSpeed":"0,25",
        "cost":{"0":{"id":"0","count":80,"factor":"2","lvl":1},"1":{"id":"1","count":50,"factor":"1,5","lvl":5}}}})"},
};

// The upgrade bases a building kind may carry, in the order they are read.
constexpr const char* kUpgradeKeys[] = {"hp",     "power", "productionTime", "storage",        "warriorsCapacity",
                                        "damage", "range", "reload",         "countBuildings", "laboratory"};
// All four are required in each cost line of an upgrade. The product id is among them, so it is
// stored as a number there, not as text.
constexpr const char* kUpgradeCostKeys[] = {"id", "count", "factor", "lvl"};
// Optional values of an attack, copied under the same names into dataF in this order.
constexpr const char* kAttackValues[] = {"range", "damage", "reload", "speed"};

// N is deduced from the array, so an added entry is picked up without a count to maintain. A
// repeated id would replace the earlier entry.
template <size_t N>
Json parseTexts(const CatalogueText (&texts)[N]) {
  Json out = Json::object();
  for (const CatalogueText& t : texts) out[t.id] = parseJson(t.text);
  return out;
}

// Serves products and buildings alike; the Goldmine's img gives the path "img/Products/Gold mine".
// Returns null when the text has no img or no world exists, so a missing picture does not stop the
// build.
const Sprite* productPicture(const Json& text) {
  auto img = text.find("img");
  if (img == text.end() || !World::exists()) return nullptr;
  return World::current().sprite("img/Products/" + getStr(*img));
}

bool has(const Json& text, const char* key) { return text.contains(key); }

// A value that must be there: a missing one is a catalogue fault, not a default.
const Json& member(const Json& text, const char* key) {
  auto it = text.find(key);
  if (it == text.end()) throw FormatError(std::string("catalogue text lacks \"") + key + "\"");
  return *it;
}

// Each line becomes a Product keyed by product id, its count being the amount made: the Casern
// gets "3" and "4" with 1 each. A building with production must also have a productionTime, or
// member throws.
void readProduction(Building& b, const Json& text) {
  for (const Json& line : member(text, "production")) {
    std::string id = getStr(member(line, "id"));
    b.production.set(id, Product(id, getFlt(member(line, "count"))));
  }
  b.dataF["productionTime"] = getFlt(member(text, "productionTime"));
}

// Prices are read as whole numbers and then held as float, since Product counts are floats;
// production counts go through getFlt instead.
void readCost(Building& b, const Json& text) {
  for (const Json& line : member(text, "cost")) {
    std::string id = getStr(member(line, "id"));
    b.cost.set(id, Product(id, static_cast<float>(getInt(member(line, "count")))));
  }
}

// Fills dataUp with the per-level bases, leaving absent keys out rather than storing zeros. For
// the Goldmine that gives hp 50, power 0.21 and productionTime 0.13, with no storage entry.
void readUpgrade(Building& b, const Json& up) {
  for (const char* key : kUpgradeKeys)
    if (has(up, key)) b.dataUp[key] = getFlt(up[key]);
  // An upgrade without a price list is accepted; dataUpCost then stays empty.
  if (!has(up, "cost")) return;
  // Rows are numbered by position, not by their key in the text. The Goldmine's second line
  // becomes row "1" with id 1, count 17, factor 2 and lvl 7.
  size_t k = 0;
  for (const Json& line : up["cost"]) {
    OrderedMap<float> row;
    for (const char* key : kUpgradeCostKeys) row.set(key, getFlt(member(line, key)));
    b.dataUpCost.set(std::to_string(k++), std::move(row));
  }
}

// The type and enemySearch are required; ammo, splash and the numeric values are taken only when
// present.
void readAttack(Building& b, const Json& attack) {
  b.dataS["attackType"] = getStr(member(attack, "type"));
  for (const char* key : kAttackValues)
    if (has(attack, key)) b.dataF[key] = getFlt(attack[key]);
  if (has(attack, "ammo")) b.dataS["ammo"] = getStr(attack["ammo"]);
  if (has(attack, "splash")) b.dataF["splash"] = getFlt(attack["splash"]);
  b.dataS["enemySearch"] = getStr(member(attack, "enemySearch"));
}

// Steps in the order the data keys end up in, which the saved texts show.
void readBuilding(Building& b, const Json& text) {
  // Keys are added as the steps run, so moving a step changes the order in the saved texts. The
  // Goldmine's dataF ends up as power, productionTime, score, hp.
  if (has(text, "power")) b.dataF["power"] = getFlt(text["power"]);
  if (has(text, "lvlUp1")) readUpgrade(b, text["lvlUp1"]);
  if (has(text, "production")) readProduction(b, text);
  if (has(text, "cost")) readCost(b, text);
  if (has(text, "prefab")) b.dataS["prefab"] = getStr(text["prefab"]);
  // The flags main and parade each bring a required number with them: countBuildings here,
  // warriorsCapacity below.
  if (has(text, "main")) {
    b.dataS["main"] = getStr(text["main"]);
    b.dataF["countBuildings"] = getFlt(member(text, "countBuildings"));
  }
  if (has(text, "parade")) {
    b.dataS["parade"] = getStr(text["parade"]);
    b.dataF["warriorsCapacity"] = getFlt(member(text, "warriorsCapacity"));
  }
  if (has(text, "score")) b.dataF["score"] = getFlt(text["score"]);
  if (has(text, "military")) b.dataS["military"] = getStr(text["military"]);
  if (has(text, "laboratory")) b.dataS["laboratory"] = getStr(text["laboratory"]);
  // One number fills two keys: the Gold warehouse starts with both storage and storageCapacity at
  // 1000. productSave, the id of the product it keeps, is then required.
  if (has(text, "storage")) {
    float storage = getFlt(text["storage"]);
    b.dataF["storage"] = storage;
    b.dataF["storageCapacity"] = storage;
    b.dataS["productSave"] = getStr(member(text, "productSave"));
  }
  if (has(text, "attack")) readAttack(b, text["attack"]);
  // Every building kind needs hp. It is read last, so for the Mortar it follows range, damage,
  // reload, speed and splash.
  b.dataF["hp"] = getFlt(member(text, "hp"));
}

}  // namespace

Assembling::Assembling() {
  clearTables();  // a new run starts from the texts, not from a previous world's tables
  // Must come after clearTables, which sets A back to null.
  A = this;
  try {
    // Has to run first: the three steps after it walk the trees it parses.
    createProducts();
    assembliProducts();
    assembliBuildings();
    assembliAmmos();
  } catch (const std::exception& e) {
    // The destructor does not run for an object whose constructor threw, so the half-filled tables
    // and A are reset here.
    clearTables();
    throw std::runtime_error(std::string("the catalogue could not be built: ") + e.what());
  }
}

Assembling::~Assembling() {
  // The tables are static. If a newer Assembling has taken over A, destroying this one must not
  // empty the tables the newer one filled.
  if (A == this) clearTables();
}

void Assembling::clearTables() {
  products.clear();
  buildings.clear();
  ammos.clear();
  warriorJson = Json::object();
  warriorJsonMain = Json::object();
  A = nullptr;
}

void Assembling::createProducts() {
  productsJson = parseTexts(kProducts);
  buildingsJson = parseTexts(kBuildings);
  ammosJson = parseTexts(kAmmos);
  warriorJsonMain = parseTexts(kWarriors);
  warriorJson = parseTexts(kWarriors);  // parsed again: the laboratory changes this tree only
}

// Works in two passes: the first creates the entries with a count of 0 and their stock rows, the
// second adds what each product is made of.
void Assembling::assembliProducts() {
  for (const auto& [key, text] : productsJson.items()) {
    std::string id = getStr(member(text, "id"));
    Product& product = products.set(id, Product(id, 0));
    product.img = productPicture(text);
    // Products that stand for a warrior get the warrior's id and no stock row, so "3" and "4" stop
    // here while "0" to "2" go on.
    if (has(text, "warrior")) {
      product.warriorId = getStr(text["warrior"]);
      continue;
    }
    GameObject* row = Main::M ? Main::M->createProductUI(product) : nullptr;
    // Looked up again rather than holding a reference across the call.
    Product& entry = products[id];
    // Without Main::M, or when no row comes back, the entry stays valid but has no count text or
    // slider attached.
    if (!row) continue;
    // Relies on the row's child order: the slider is child 0 and the count text child 2.
    if (GameObject* count = row->child(2)) entry.countUI = count->getComponent<Text>();
    if (GameObject* slider = row->child(0)) entry.slider = slider->getComponent<Slider>();
  }
  for (const auto& [key, text] : productsJson.items()) {
    if (!has(text, "structure")) continue;
    Product& product = products[getStr(member(text, "id"))];
    // Ingredients are separate Product values whose count is the amount needed, not the stock:
    // product "3" takes 15 of "0" and 10 of "1".
    for (const Json& line : text["structure"]) {
      std::string id = getStr(member(line, "id"));
      product.structure.set(id, Product(id, static_cast<float>(getInt(member(line, "count")))));
    }
  }
}

// The records stand alone, attached to no scene object, and keep lvl at 0.
void Assembling::assembliBuildings() {
  for (const auto& [key, text] : buildingsJson.items()) {
    Building record;
    record.id = getStr(member(text, "id"));
    record.img = productPicture(text);
    // Filled before it joins the table, so the table holds the finished record.
    readBuilding(record, text);
    buildings.set(record.id, record);
  }
}

void Assembling::assembliAmmos() {
  for (const auto& [key, text] : ammosJson.items()) {
    std::string type = getStr(member(text, "type"));
    // With no world the template counts as missing, so the whole catalogue fails to build, unlike
    // a picture, which may be null.
    GameObject* tmpl = World::exists() ? World::current().loadTemplate(type) : nullptr;
    if (!tmpl) throw std::runtime_error("the projectile template \"" + type + "\" is missing");
    Hp* hp = tmpl->getComponent<Hp>();
    Ammo* ammo = tmpl->getComponent<Ammo>();
    if (!hp || !ammo) throw std::runtime_error("the projectile template \"" + type + "\" lacks its Hp or Ammo");
    // Hit points and speed are written into the template itself: CannonBall gets 100 and 10. The
    // table then stores a pointer to that same Ammo component and does not own it.
    hp->count = static_cast<float>(getInt(member(text, "hp")));
    ammo->speed = static_cast<float>(getInt(member(text, "speed")));
    ammos.set(getStr(member(text, "id")), ammo);
  }
}
