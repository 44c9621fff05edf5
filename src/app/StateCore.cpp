// The driver's views of the catalogue, the stock and the interface.
#include <cmath>

#include "app/Driver.h"
#include "app/StateSections.h"
#include "army/Ammo.h"
#include "army/Hp.h"
#include "core/Assembling.h"
#include "core/Main.h"
#include "economy/Storage.h"
#include "platform/Device.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "online/Net.h"
#include "online/NetPhp.h"
#include "ui/Translate.h"

namespace {

Json spriteName(const Sprite* s) { return s ? Json(s->name) : Json(nullptr); }

// Keeps just the count of each product, under its id in the list, so stock, costs and structures
// all come out in the same flat form.
Json counts(const OrderedMap<Product>& list) {
  Json out = Json::object();
  for (const auto& [id, p] : list) out[id] = p.count;
  return out;
}

Json productJson(const Product& p) {
  return Json{{"id", p.id},
              {"img", spriteName(p.img)},
              {"warriorId", p.warriorId ? Json(*p.warriorId) : Json(nullptr)},
              {"structure", counts(p.structure)}};
}

// dataUpCost is a map of maps, so each row is converted by itself and the result is nested one
// level deeper than the other data members.
Json buildingJson(const Building& b) {
  Json upCost = Json::object();
  for (const auto& [row, line] : b.dataUpCost) upCost[row] = mapJson(line);
  return Json{{"id", b.id},
              {"img", spriteName(b.img)},
              {"production", counts(b.production)},
              {"cost", counts(b.cost)},
              {"dataS", mapJson(b.dataS)},
              {"dataF", mapJson(b.dataF)},
              {"dataUp", mapJson(b.dataUp)},
              {"dataUpCost", upCost}};
}

// Joins two sources: speed and hp come from the Ammo object, the type from the ammosJson text
// under the same id. Either may be missing, which leaves 0 or an empty string.
Json ammoJson(const std::string& id, const Ammo* ammo) {
  const Hp* hp = ammo ? ammo->gameObject()->getComponent<Hp>() : nullptr;
  // One branch is a temporary, so the conditional yields a temporary Json in both cases; the const
  // reference keeps it alive to the end of the function.
  const Json& text = Assembling::A ? Assembling::A->ammosJson : Json();
  // The contains checks must come first: on a const Json, operator[] cannot insert a missing key
  // and requires it to exist.
  std::string type = text.contains(id) && text[id].contains("type") ? getStr(text[id]["type"]) : "";
  return Json{{"speed", ammo ? ammo->speed : 0.0f}, {"hp", hp ? hp->count : 0.0f}, {"type", type}};
}

}  // namespace

// The lists are static members of Assembling, so they are read without an instance; only the ammo
// types depend on Assembling::A.
Json catalogueSnapshot() {
  Json products = Json::object(), buildings = Json::object(), ammos = Json::object();
  for (const auto& [id, p] : Assembling::products) products[id] = productJson(p);
  for (const auto& [id, b] : Assembling::buildings) buildings[id] = buildingJson(b);
  for (const auto& [id, a] : Assembling::ammos) ammos[id] = ammoJson(id, a);
  return Json{{"products", products},
              {"buildings", buildings},
              {"ammos", ammos},
              {"warriorJson", Assembling::warriorJson},
              {"warriorJsonMain", Assembling::warriorJsonMain}};
}

Json coreStateSnapshot(Game& game) {
  Json out = Json::object();
  out["time"] = game.world().time();
  // Without a storage the "storage" key is left out altogether, while the other keys are still
  // written.
  if (Storage* s = Main::storage.get()) {
    out["storage"] = Json{{"products", counts(s->products)},
                          {"dataF", mapJson(s->dataF)},
                          {"capacity", s->capacity},
                          {"capacityFill", s->capacityFill}};
  }
  out["warriorJson"] = Assembling::warriorJson;
  out["language"] = Translate::LG;
  return out;
}

Json netStateSnapshot() {
  Json net = Json::object();
  // Without a Net instance "net" is an empty object, so its members are absent rather than false.
  if (Net* n = Net::N) {
    net["inMatch"] = n->inMatch;
    net["typeMatch"] = n->typeMatch;
    net["endMatch"] = n->endMatch;
    net["netId"] = Net::netId;
    net["connected"] = n->connected();
    net["bound"] = n->bound;
    net["searching"] = n->searching;
    net["opponentName"] = n->opponentName;
    const char* refusal = n->matchRefusal();
    // A null char pointer must not reach the Json constructor, which would build a string from it;
    // no refusal is written as JSON null.
    net["matchRefusal"] = refusal ? Json(refusal) : Json();
  }
  return Json{{"net", net}};
}

// Lists visible elements in the order visibleElements gives them, each with its path and a single
// kind.
Json uiSnapshot(World& world) {
  Json list = Json::array();
  for (GameObject* obj : UISystem::visibleElements(world)) {
    Json e{{"path", obj->path()}};
    // The order of these tests decides the kind: an object with both an enabled UIButton and an
    // Image is reported as a button. A disabled button falls through and may still be listed as,
    // say, an image.
    if (auto* b = obj->getComponent<UIButton>(); b && b->enabled) {
      e["kind"] = "button";
      if (!b->action.empty()) e["action"] = b->action;
      // Written only when false, so a button without "canAct" can act.
      if (!b->canAct) e["canAct"] = false;
    } else if (auto* in = obj->getComponent<InputField>()) {
      e["kind"] = "input";
      e["text"] = in->text;
    } else if (auto* s = obj->getComponent<Slider>()) {
      e["kind"] = "slider";
      e["value"] = s->value;
    } else if (auto* t = obj->getComponent<Text>()) {
      e["kind"] = "text";
      e["text"] = t->text;
    } else if (auto* im = obj->getComponent<Image>()) {
      e["kind"] = "image";
      e["text"] = spriteName(im->sprite);
    } else {
      // An object with none of these components is dropped, although it is visible.
      continue;
    }
    list.push_back(std::move(e));
  }
  return list;
}

// The "netPhp" key is present even without a NetPhp instance; its object is then empty.
Json netPhpStateSnapshot() {
  Json account = Json::object();
  if (const NetPhp* np = NetPhp::NP) {
    account["netId"] = NetPhp::netId;
    account["login"] = np->login;
  }
  return Json{{"netPhp", account}};
}
