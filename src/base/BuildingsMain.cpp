/*
 * Runs the own base: it places buildings on a grid, prices and applies upgrades, keeps the
 * building limit and mirrors the base between the two sides of the field. buildBuilding has
 * BuildingBuilder create the object, registers it and raises buildingMove; lateUpdate then turns
 * the pointer into grid positions until buildBuildingOk ends the placement, saves, and reports to
 * a running match. Placement and upgrades work on selectBuilding, so it must be set before them.
 * twoPositionCheck decides which edge is the front and which way buildings face. Prices and
 * increments come from the catalogue, the current level from the building's own record.
 */
#include "base/BuildingsMain.h"

#include <algorithm>
#include <cmath>

#include "army/Attack.h"
#include "army/Hp.h"
#include "army/Warrior.h"
#include "army/WarriorMain.h"
#include "base/BuildingBuilder.h"
#include "base/FollowOnScreen.h"
#include "base/Field.h"
#include "core/Assembling.h"
#include "core/Building.h"
#include "core/Main.h"
#include "core/Match.h"
#include "economy/Parade.h"
#include "economy/Production.h"
#include "economy/Storage.h"
#include "platform/Audio.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "save/DataSave.h"
#include "ui/Notice.h"

namespace {

constexpr float kRayLength = 100000;
constexpr int kPrimaryButton = 0;
constexpr int kSecondaryButton = 1;

// The near side's base lies at x from 0 to 15.
constexpr float kMaxX = 15;
// With 2-unit cells the columns are even, so 14 is the last one inside the limit of 15.
constexpr float kMaxXSnapped = 14;

// Where a bought building first stands, with its confirm control.
constexpr float kBuyX = 8;
// kBuyX less kButtonsOffsetX, 8 - 0.3, so the control starts at the same offset a later drag gives
// it.
constexpr float kButtonsBuyX = 7.7f;
constexpr float kButtonsOffsetX = 0.3f;
constexpr float kButtonsY = 1;

// The base turned around on the far side, and the angle the confirm control faces the
// camera rig at on each side.
constexpr Vec3 kTurnedAround{0, 180, 0};
constexpr Vec3 kButtonsNear{45, 0, 0};
constexpr Vec3 kButtonsFar{125, 0, -180};

// Developer cheats.
constexpr float kChitBuildings = 100;
constexpr float kChitCapacity = 1000000;
constexpr float kChitProducts = 100000;

// Gives null both for an empty reference and for an object without a Building, so callers need one
// check.
Building* recordOf(const Ref<GameObject>& ref) {
  GameObject* obj = ref.get();
  return obj ? obj->getComponent<Building>() : nullptr;
}

void setActive(const Ref<GameObject>& ref, bool on) {
  if (GameObject* obj = ref.get()) obj->setActive(on);
}

// The health bar sits under a parent of its own, so this has to follow a change of the building's
// position.
void barFollows(GameObject& building) {
  if (Hp* hp = building.getComponent<Hp>()) hp->hpBarPosition(building.transform);
}

// Floors, then steps up by one unit when the result is off the grid. With cel 2, 2.9 becomes 2 and
// stays, while 3.2 becomes 3, leaves a remainder of 1 and ends at 4. A negative value has no
// positive remainder: -0.5 gives -1, which snapToGrid clamps to 0.
float snapAxis(float v, float cel) {
  float c = std::floor(v);
  if (std::fmod(c, cel) > 0) c += 1;
  return c;
}

// Colliders that never block a placement: trigger spheres (target searches), the
// ground, the building itself, and warriors that are not buildings.
bool blocksPlacement(const Collider& c, const GameObject* placed) {
  if (c.shape() == Collider::Shape::Sphere) return false;
  const GameObject* obj = c.gameObject();
  if (!obj || obj == placed || obj->name == field::kGroundName) return false;
  // A building that also carries a Warrior still blocks, hence the second test.
  if (obj->getComponent<Warrior>() && !obj->getComponent<Building>()) return false;
  return true;
}

std::string countText(float v) { return fltText(v); }

// The slab test: whether the ray passes through the box ahead of its origin.
bool rayMeetsBox(const Ray& ray, const Bounds& box) {
  // near and far bound the stretch of the ray inside the slabs handled so far. Starting near at 0
  // rejects a box behind the origin: its exit distance is negative, so near exceeds far.
  float near = 0, far = kRayLength;
  const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  const float lo[3] = {box.min().x, box.min().y, box.min().z};
  const float hi[3] = {box.max().x, box.max().y, box.max().z};
  for (int i = 0; i < 3; ++i) {
    // A ray parallel to this pair of faces cannot be divided by its direction; it can meet the box
    // only if its origin already lies between them.
    if (std::fabs(d[i]) < 1e-9f) {
      if (o[i] < lo[i] || o[i] > hi[i]) return false;
      continue;
    }
    float t0 = (lo[i] - o[i]) / d[i], t1 = (hi[i] - o[i]) / d[i];
    // Going in the negative direction the ray reaches the high face first. Origin 10, direction -1
    // and a box from 2 to 4 give 8 and 6, swapped so that t0 is the entry (6) and t1 the exit (8).
    if (t0 > t1) std::swap(t0, t1);
    near = std::max(near, t0);
    far = std::min(far, t1);
    if (near > far) return false;
  }
  return true;
}

// The confirm control stands beside the building it confirms.
void controlBeside(const Ref<GameObject>& control, GameObject* building) {
  if (GameObject* c = control.get())
    if (auto* follow = c->getComponent<FollowOnScreen>()) follow->beside = building;
}

}  // namespace

// The first instance keeps BM; a later one leaves it alone, and onDestroy clears it only for its
// holder.
void BuildingsMain::awake() {
  if (!BM) BM = this;
}

void BuildingsMain::onDestroy() {
  if (BM == this) BM = nullptr;
}

// ---------------------------------------------------------------- placement

void BuildingsMain::lateUpdate(float) {
  // Stands before the early return because the build button has to follow the stock also while
  // nothing is being placed.
  refreshBuildButton();
  if (!buildingMove) {
    if (GameObject* f = footprint.get(); f && f->activeSelf()) f->setActive(false);
    return;
  }
  // Releasing the secondary button confirms the placement. buildBuildingOk lowers both placement
  // flags, so the press test below then fails and the step ends before the raycast.
  if (Input::getMouseButtonUp(kSecondaryButton)) {
    if (UISystem::isPointerOverUI()) return;
    buildBuildingOk();
  }
  // The building being placed has the first claim on a touch, also where another
  // building stands in front of it.
  if (Input::getMouseButtonDown(kPrimaryButton) && !UISystem::isPointerOverUI() &&
      placedBuildingUnder(Input::mousePosition()))
    buildingMoveLast = true;
  if (!buildingMoveLast) return;
  Camera* camera = Camera::main();
  if (!camera) return;
  RaycastHit hit;
  // The ray is limited to the ground layer, so buildings under the pointer do not bend the drag
  // point.
  if (Physics::raycast(camera->screenPointToRay(Input::mousePosition()), kRayLength, hit, field::kGroundLayerMask))
    moveBuildingPosition(hit.point);
  // A release anywhere ends the drag, not only one over the building.
  if (!Input::getMouseButton(kPrimaryButton)) buildingMoveLast = false;
}

void BuildingsMain::showFootprint(Vec3 gridPoint, bool free) {
  GameObject* f = footprint.get();
  const GameObject* placed = selectBuilding.get();
  if (!f || !placed) return;
  const Vec3 s = placed->transform.localScale();
  f->transform.setPosition({gridPoint.x, 0.02f, gridPoint.z});
  // positionFree uses the local scale as half extents, so the full width is twice the scale: scale
  // 1 gives 2 * (1 + 0.25) = 2.5, a rim of 0.25 on either side.
  f->transform.setLocalScale({2 * (std::fabs(s.x) + kFootprintRim), 0.04f, 2 * (std::fabs(s.z) + kFootprintRim)});
  if (auto* mesh = f->getComponent<MeshRenderer>()) mesh->material = free ? kFootprintFree : kFootprintBlocked;
  if (!f->activeSelf()) f->setActive(true);
}

// Checks the ray against the placed building's own collider bounds instead of asking for the
// nearest hit, which is why a building in front cannot take the touch. Spheres are left out, as in
// blocksPlacement.
bool BuildingsMain::placedBuildingUnder(Vec2 screen) const {
  const GameObject* placed = selectBuilding.get();
  Camera* camera = Camera::main();
  if (!buildingMove || !placed || !camera) return false;
  const Ray ray = camera->screenPointToRay(screen);
  for (const Collider* c : placed->getComponents<Collider>())
    if (c->enabled && c->shape() != Collider::Shape::Sphere && rayMeetsBox(ray, c->bounds())) return true;
  return false;
}

Vec3 BuildingsMain::snapToGrid(Vec3 pos) const {
  float x = std::max(snapAxis(pos.x, celSize), 0.0f);
  // An x of 15.2 floors to 15, steps up to 16, passes the limit and comes back as 14. z has a
  // lower bound here but no upper one.
  if (x > kMaxX) x = kMaxXSnapped;
  float z = std::max(snapAxis(pos.z, celSize), 0.0f);
  return {x, 0, z};
}

bool BuildingsMain::positionFree(Vec3 gridPoint) const {
  const GameObject* placed = selectBuilding.get();
  if (!placed) return false;
  const Vec3 s = placed->transform.localScale();
  const Vec3 half{std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
  // The box stays axis-aligned: buildings face 0 or 180 degrees about y, and neither changes the
  // ground the box covers.
  Physics::overlapBox(gridPoint, half, Quat::identity(), overlaps_);
  return std::none_of(overlaps_.begin(), overlaps_.end(),
                      [placed](const Collider* c) { return c && blocksPlacement(*c, placed); });
}

void BuildingsMain::moveBuildingPosition(Vec3 pos) {
  GameObject* placed = selectBuilding.get();
  // A NaN or infinite point is dropped before it can reach the transforms of the control, the
  // footprint and the building.
  if (!placed || !std::isfinite(pos.x) || !std::isfinite(pos.z)) return;
  const Vec3 grid = snapToGrid(pos);
  // The control follows the finger even where the building cannot go.
  if (GameObject* control = buildingButtons.get())
    control->transform.setPosition({grid.x - kButtonsOffsetX, kButtonsY, grid.z + 1});
  const bool free = positionFree(grid);
  showFootprint(grid, free);
  // On a blocked cell the building keeps its last free position while the control and the
  // footprint move on, so confirming now leaves it on that last cell.
  if (!free) return;
  if (twoPositionCheck == -1) placed->transform.setEulerAngles(kTurnedAround);
  placed->transform.setPosition(grid);
  barFollows(*placed);
}

void BuildingsMain::buildBuildingOk() {
  Audio::play(kPlacedSound);
  setActive(costProductsParent, false);
  setActive(buildingButtons, false);
  setActive(footprint, false);
  buildingMove = false;
  buildingMoveLast = false;
  saveUnlessSessionBattle();
  // movePositionCheck must be read before it is reset below: a moved building is sent as type 2, a
  // new one as type 0.
  if (Match::running()) sendSelectBuilding(movePositionCheck ? 2 : 0);
  movePositionCheck = false;
}

void BuildingsMain::movePosition() {
  GameObject* building = selectBuilding.get();
  if (!building) return;
  movePositionCheck = true;
  buildingMove = true;
  buildingViewClose();
  controlBeside(buildingButtons, building);
  setActive(buildingButtons, true);
  // Moving the building to where it stands brings the control and the footprint to it. The overlap
  // test skips the building itself, so it does not block its own cell.
  moveBuildingPosition(building->transform.position());
}

// The smallest and largest z of the own buildings; (10000, -10000) when there are none.
std::pair<float, float> BuildingsMain::zExtent() const {
  float minZ = 10000, maxZ = -10000;
  for (const auto& [name, ref] : buildings) {
    if (GameObject* b = ref.get()) {
      const float z = b->transform.position().z;
      minZ = std::min(minZ, z);
      maxZ = std::max(maxZ, z);
    }
  }
  return {minZ, maxZ};
}

// The front is the largest z on the near side and the smallest on the far side, as the two sides
// face each other along z. Rows from 0 to 10 give 10; mirrored to 26 to 36 they give 26.
float BuildingsMain::getForardPosition() {
  const auto [minZ, maxZ] = zExtent();
  const bool nearSide = twoPositionCheck == 1;
  const float front = nearSide ? maxZ : minZ;
  const float rallyZ = nearSide ? front + field::kRallyOffset : front - field::kRallyOffset;
  if (GameObject* rally = paradePosition.get()) rally->transform.setPosition({field::kRallyX, 0, rallyZ});
  return front;
}

// With h = 11 the point x 4, z 6 goes to x 12, z 30, and the same h brings it back. Height is
// flattened to 0.
Vec3 BuildingsMain::mirrorPosition(Vec3 p, float h) { return {field::kMirrorX - p.x, 0, h - p.z + field::kMirrorZ}; }

float BuildingsMain::mirrorSpan() const {
  const auto [minZ, maxZ] = zExtent();
  // Without buildings there is no extent; mirroring about a single row keeps the army
  // on the field instead of sending it 20000 units away.
  if (minZ > maxZ) return 1;
  // Rows from 0 to 10 give 11. The mirror then sends 0 to 36 and 10 to 26, so the front row is
  // still the one nearest the other side.
  return maxZ - minZ + 1;
}

void BuildingsMain::twoPosition() {
  // Names the side being moved to: a check of 1 means the base stands on the near side and is
  // about to leave it.
  const bool far = twoPositionCheck == 1;
  // Measured before the loop below moves buildings; a later measurement would mix mirrored and
  // unmirrored rows.
  if (far) mirrorSpanOut = mirrorSpan();
  const float h = mirrorSpanOut;
  twoPositionCheck = far ? -1 : 1;
  const Vec3 facing = far ? kTurnedAround : Vec3{};

  if (GameObject* rig = gameObject()->parent()) {
    rig->transform.setPosition(far ? field::kRigFar : field::kRigNear);
    rig->transform.setEulerAngles(facing);
  }
  if (GameObject* control = buildingButtons.get())
    control->transform.setLocalEulerAngles(far ? kButtonsFar : kButtonsNear);

  for (const auto& [name, ref] : buildings) {
    GameObject* b = ref.get();
    if (!b) continue;
    b->transform.setPosition(mirrorPosition(b->transform.position(), h));
    b->transform.setEulerAngles(facing);
    barFollows(*b);
  }
  if (WarriorMain* army = WarriorMain::WM) {
    for (const auto& [name, ref] : army->warriors) {
      GameObject* w = ref.get();
      if (!w) continue;
      // Used for both the position and the agent's destination, so that a moved warrior does not
      // head for a point on the side it left.
      const Vec3 mirrored = mirrorPosition(w->transform.position(), h);
      w->transform.setPosition(mirrored);
      if (Warrior* warrior = w->getComponent<Warrior>())
        if (NavAgent* agent = warrior->agent.get()) agent->setDestination(mirrored);
    }
  }
  // Comes last because it reads the flipped twoPositionCheck and the new positions to set the
  // rally point.
  getForardPosition();
}

// ---------------------------------------------------------------- prices, upgrades, limit

OrderedMap<Product> BuildingsMain::getCostUpdate(const std::string& id, int lvl) {
  // An unknown kind yields an empty price, which canPay accepts, so callers that must refuse such
  // a kind check the catalogue themselves, as canUpgrade does.
  OrderedMap<Product> price;
  const Building* entry = Assembling::buildings.get(id);
  if (!entry) return price;
  const float level = static_cast<float>(lvl);
  // Row "0" is always gold and row "1" iron, whatever the row's own "id" says.
  for (const char* row : {"0", "1"}) {
    const OrderedMap<float>* line = entry->dataUpCost.get(row);
    if (!line) continue;
    const float* from = line->get("lvl");
    // Below its starting level a row is left out of the price altogether, not listed with amount
    // 0.
    if (!from || level < *from) continue;
    const float* count = line->get("count");
    const float* factor = line->get("factor");
    // Grows with the square of the level: count 100 and factor 0.5 cost 50 at level 1, 200 at
    // level 2 and 450 at level 3.
    const float amount = (count ? *count : 0) * (factor ? *factor : 0) * level * level;
    price.set(row, Product(row, amount));
  }
  return price;
}

// A count of 0 only redraws the text, which is how code that has changed the limit refreshes it.
void BuildingsMain::changeCountBuilding(int count) {
  countBuildings += static_cast<float>(count);
  refreshCountText();
}

void BuildingsMain::refreshCountText() {
  if (Text* text = counBuildingsUi.get())
    text->text = countText(countBuildings) + " / " + countText(std::floor(countBuildingsMax));
}

int BuildingsMain::countOfKind(const std::string& id) const {
  int n = 0;
  for (const auto& [name, ref] : buildings)
    if (const Building* b = recordOf(ref); b && b->id == id) ++n;
  return n;
}

// lvl is the level before the upgrade and must be above 0, since two of the formulas divide by it.
// A base missing from dataUp counts as 0.
float BuildingsMain::upgradeIncrement(const std::string& type, float lvl, const OrderedMap<float>& dataUp) {
  auto base = [&dataUp](const char* key) {
    const float* v = dataUp.get(key);
    return v ? *v : 0.0f;
  };
  if (type == "hp") return base("hp") * lvl;
  if (type == "countBuildings") return 1;
  // The step shrinks as the level rises: a base of 2 gives 5 at level 1 and 2.5 at level 2.
  // applyUpgrade subtracts it.
  if (type == "productionTime") return base("productionTime") / (lvl * 0.4f);
  if (type == "power") return lvl * 0.7f * base("power");
  // A base of 100 gives 40 at level 1, 160 at level 2 and 360 at level 3.
  if (type == "storage") return lvl * lvl * 0.4f * base("storage");
  if (type == "warriorsCapacity") return lvl * 0.7f * base("warriorsCapacity");
  if (type == "reload") return base("reload") / (lvl * 0.4f);
  if (type == "range") return base("range") * lvl;
  if (type == "damage") return base("damage") * lvl;
  if (type == "splash") return base("splash");
  return 0;
}

// Uses the same level and bases as buildingUpgradeOk, so it tells beforehand the increment that
// upgrade would work out; 0 without a usable selection.
float BuildingsMain::updateGetInfo(const std::string& type) const {
  const Building* b = recordOf(selectBuilding);
  const Building* entry = b ? Assembling::buildings.get(b->id) : nullptr;
  if (!entry) return 0;
  return upgradeIncrement(type, static_cast<float>(b->lvl), entry->dataUp);
}

void BuildingsMain::buildingUpgradeInfo() {
  const Building* b = recordOf(selectBuilding);
  const Building* entry = b ? Assembling::buildings.get(b->id) : nullptr;
  // A kind without upgrade bases has nothing to raise, so the dialog stays closed.
  if (!entry || entry->dataUp.empty()) return;
  setActive(upgradeParent, true);
  const OrderedMap<Product> price = getCostUpdate(b->id, b->lvl);
  loadProductsUI(price, costProductsParent.get(), false);
  setActive(costProductsParent, true);
  if (GameObject* dialog = upgradeParent.get()) showCanAct(dialog->find("Confirm"), canUpgrade());
}

void BuildingsMain::buildingUpgradeOk() {
  Building* b = recordOf(selectBuilding);
  const Building* entry = b ? Assembling::buildings.get(b->id) : nullptr;
  Storage* storage = Main::storage.get();
  if (!entry || !storage) return;
  const OrderedMap<Product> price = getCostUpdate(b->id, b->lvl);
  // Checked before the stock or the building is touched, so a refusal changes neither.
  if (!canUpgrade()) {
    sayWhatIsMissing(price);
    return;
  }
  storage->minusCostProducts(price);
  // Every increment is worked out from the level before the upgrade.
  const float level = static_cast<float>(b->lvl);
  for (const auto& [key, base] : entry->dataUp) applyUpgrade(*b, key, upgradeIncrement(key, level, entry->dataUp));
  b->lvl += 1;
  Audio::play(kUpgradeSound);
  setActive(upgradeParent, false);
  // Sent after the increments and the new level are in place, so the report is made from the
  // upgraded building.
  if (Match::running()) sendSelectBuilding(1);
  buildingView();
}

void BuildingsMain::applyUpgrade(Building& b, const std::string& key, float increment) {
  GameObject& obj = *b.gameObject();
  if (key == "hp") {
    if (Hp* hp = obj.getComponent<Hp>()) hp->up(increment);
  } else if (key == "countBuildings") {
    countBuildingsMax += increment;
    // dataF takes the resulting total, not the increment, which keeps the record in step with the
    // live limit.
    b.dataF["countBuildings"] = countBuildingsMax;
    changeCountBuilding(0);
  } else if (key == "productionTime") {
    if (auto* production = dynamic_cast<Production*>(&b)) {
      production->productionTimeMax -= increment;
      b.dataF["productionTime"] = production->productionTimeMax;
    }
  } else if (key == "power") {
    b.dataF["power"] += increment;
  } else if (key == "storage") {
    if (Storage* storage = Main::storage.get()) storage->upgradeStorage(b, increment);
  } else if (key == "warriorsCapacity") {
    if (Parade* parade = Main::parade) parade->upgradeParade(b, increment);
  } else if (key == "reload" || key == "range" || key == "damage") {
    // Reload is a time, so an upgrade lowers it while range and damage rise.
    const float change = key == "reload" ? -increment : increment;
    if (Attack* weapon = obj.getComponent<Attack>()) {
      float& value = key == "reload" ? weapon->reload : key == "range" ? weapon->range : weapon->damage;
      value += change;
      // With a weapon its value leads and is copied to the record. Without one, only a value
      // already in dataF changes and no new key is created.
      b.dataF[key] = value;
    } else if (float* value = b.dataF.get(key)) {
      *value += change;
    }
  }
}

void BuildingsMain::chit() {
  countBuildingsMax += kChitBuildings;
  changeCountBuilding(0);
  Storage* storage = Main::storage.get();
  if (!storage) return;
  // Raised first, so the higher capacity already holds when the products are added.
  storage->capacity += kChitCapacity;
  for (const char* id : {"0", "1", "2"}) storage->plusProduct(id, kChitProducts, true);
}

void BuildingsMain::minusChit() {
  countBuildingsMax -= kChitBuildings;
  changeCountBuilding(0);
  Storage* storage = Main::storage.get();
  if (!storage) return;
  storage->capacity -= kChitCapacity;
  // Taken back out of the warehouses that hold it, so none is left with a negative fill.
  for (const char* id : {"0", "1", "2"}) storage->minusProduct(id, kChitProducts);
}

// ---------------------------------------------------------------- build menu and panels

bool BuildingsMain::buildBuilding(const std::string& id) {
  BuildingBuilder* builder = BuildingBuilder::BB;
  if (!builder) return false;
  // Taken before the purchase, so it is the edge of the base without the new building, which joins
  // the registry only further down.
  const float front = getForardPosition();
  GameObject* building = builder->build(id, BuildingBuilder::kOwnSide, Vec3{}, "", BuildingBuilder::kDataHp,
                                        BuildingBuilder::kFromCatalogue);
  if (!building) {
    sayWhyNotBuilt(id);
    return false;
  }
  buildings.set(building->name, building);
  setActive(buildingBuildInfoParent, false);
  setActive(costProductsParent, false);  // paid: the price goes with the menu
  buildingMove = true;
  // One cell beyond the front, with the sign giving the direction: front 10 on the near side leads
  // to 12, front 26 on the far side to 24.
  const float z = front + celSize * static_cast<float>(twoPositionCheck);
  building->transform.setPosition({kBuyX, 0, z});
  barFollows(*building);
  if (GameObject* control = buildingButtons.get()) control->transform.setPosition({kButtonsBuyX, kButtonsY, z + 1});
  if (const Building* b = building->getComponent<Building>()) Match::reportResult(b->dataFOr("score"), "session");
  // The purchase is saved at once, without waiting for the placement to be confirmed;
  // buildBuildingOk saves again with the final position.
  saveUnlessSessionBattle();
  controlBeside(buildingButtons, building);
  setActive(buildingButtons, true);
  showFootprint(building->transform.position(), true);
  return true;
}

bool BuildingsMain::baseFull(const std::string& id) const {
  const Building* entry = Assembling::buildings.get(id);
  // Main buildings are exempt. A fraction of a place does not count: a limit of 5.5 with 5
  // standing leaves 0.5 and is full, matching the floored limit in the counter text.
  return entry && !entry->hasS("main") && countBuildingsMax - countBuildings < 1;
}

bool BuildingsMain::canPay(const OrderedMap<Product>& price) {
  for (const auto& [key, line] : price)
    if (missingOf(line) > 0) return false;
  return true;
}

BuildingsMain::Refusal BuildingsMain::purchaseRefusal(const std::string& id) const {
  if (baseFull(id)) return Refusal::BaseFull;
  return canPay(purchasePrice(id)) ? Refusal::None : Refusal::Price;
}

OrderedMap<Product> BuildingsMain::purchasePrice(const std::string& id) const {
  // Counts the buildings standing now, so losing one makes the next of its kind cheaper again.
  return getCostUpdate(id, 1 + countOfKind(id));
}

bool BuildingsMain::canUpgrade() const {
  const Building* b = recordOf(selectBuilding);
  return b && Assembling::buildings.get(b->id) && canPay(getCostUpdate(b->id, b->lvl));
}

// Works the reason out anew, because the builder's nullptr does not carry one. A kind the
// catalogue lacks gives None and shows no message.
void BuildingsMain::sayWhyNotBuilt(const std::string& id) {
  switch (purchaseRefusal(id)) {
    case Refusal::BaseFull: Notice::showKey("baseFull"); break;
    case Refusal::Price: sayWhatIsMissing(purchasePrice(id)); break;
    case Refusal::None: break;
  }
}

void BuildingsMain::showCanAct(GameObject* button, bool can) {
  if (UIButton* b = button ? button->getComponent<UIButton>() : nullptr) b->canAct = can;
}

// The price and the upgrade's confirmation belong to the panel: they close with it,
// however it closes (the close button, a demolition, a move).
void BuildingsMain::buildingViewClose() {
  setActive(buildingParentView, false);
  setActive(upgradeParent, false);
  setActive(costProductsParent, false);
}

void BuildingsMain::destroy(GameObject* obj) {
  if (!obj) return;
  for (size_t i = 0; i < obj->childCount(); ++i) World::current().destroy(obj->child(i));
}

// ---------------------------------------------------------------- losses and the match exchange

// The records, demolition and removals are in BuildingsMainLosses.cpp.

void BuildingsMain::reset() {
  BuildingBuilder* builder = BuildingBuilder::BB;
  if (builder) {
    // Names of new buildings start over, which fits the registry being emptied below.
    builder->buildingsCount = 0;
    destroy(builder->myParent.get());     // own buildings and own warriors
    destroy(builder->hpBarParent.get());  // every health bar
  }
  buildings.clear();
  // The count goes back to zero, while the limit countBuildingsMax keeps its value.
  countBuildings = 0;
  refreshCountText();
}

// Changes made during a session battle stay out of the saved game.
void BuildingsMain::saveUnlessSessionBattle() {
  if (Match::sessionBattle()) return;
  if (DataSave* save = DataSave::DS) save->save();
}
