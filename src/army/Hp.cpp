/*
 * Keeps an object's hit points, mirrors them on the sliders of its bar and sets off what follows
 * when they run out. Damage passes from takeDamage through setHp to destroy, which tells buildings
 * from warriors; the helpers then choose by side and by whether a match is running. Lists, rewards
 * and notices to the opponent are handled in those helpers.
 */
#include "army/Hp.h"

#include "army/Sides.h"
#include "army/Warrior.h"
#include "army/WarriorMain.h"
#include "base/BuildingsMain.h"
#include "core/Building.h"
#include "core/Main.h"
#include "core/Match.h"
#include "platform/Camera.h"
#include "platform/Device.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace {
// The bar floats this far below the top of the building and one unit in front of it.
constexpr float kBarDrop = 0.7f;
constexpr float kBarForward = 1.0f;
}  // namespace

void Hp::start(float hpCount, float hpCountMax) {
  count = hpCount;
  countMax = hpCountMax != 0 ? hpCountMax : hpCount;
  showOnBar(1);
  if (Camera* main = Camera::main()) cam = main->gameObject();
}

void Hp::hpBarPosition(const Transform& trans) {
  GameObject* bar = hpBar.get();
  if (!bar) return;
  Vec3 p = trans.position();
  // The scale's y stands for the height: at y 0 with scale 3 the bar sits at 2.3.
  bar->transform.setPosition({p.x, p.y + trans.localScale().y - kBarDrop, p.z - kBarForward});
}

void Hp::up(float hpCount) {
  // Adding to both keeps the damage taken: 60 of 100 raised by 50 becomes 110 of 150.
  count += hpCount;
  countMax += hpCount;
  showOnBar(1);
}

void Hp::upNet(float hpCount) {
  // The old maximum is needed here, so count must be set before countMax. With 60 of 100 and a new
  // maximum of 150, the 40 points lost stay lost: 110.
  count = hpCount - (countMax - count);
  countMax = hpCount;
  showOnBar(0);
}

void Hp::setHp(float countChange) {
  count += countChange;
  if (Slider* slider = barSlider(1)) slider->setValue(count);
}

void Hp::lateUpdate(float) {
  GameObject* bar = hpBar.get();
  GameObject* camera = cam.get();
  if (!bar || !camera) return;
  // Looking along the camera's forward direction, not at the camera, keeps the bars parallel to
  // each other across the screen.
  bar->transform.lookAt(bar->transform.position() + camera->transform.forward());
}

Slider* Hp::barSlider(size_t index) const {
  GameObject* bar = hpBar.get();
  GameObject* part = bar ? bar->child(index) : nullptr;
  return part ? part->getComponent<Slider>() : nullptr;
}

void Hp::showOnBar(size_t index) {
  if (Slider* slider = barSlider(index)) {
    slider->maxValue = countMax;
    slider->setValue(count);
  }
}

// ---------------------------------------------------------------- damage and destruction

namespace {

Json nameNotice(const GameObject& obj) { return Json{{"name", obj.name}}; }

void payKillReward() {
  Storage* storage = Main::storage.get();
  if (!storage) return;
  const Hp::Reward reward = Hp::killReward(Device::randomRange(0, 100));
  storage->plusProduct(reward.product, reward.amount, false);
}

void warriorDestroyed(GameObject& obj, Warrior& warrior) {
  if (sides::isOwn(obj)) {
    // The parade, when there is one, does the bookkeeping for a lost warrior; the list is edited
    // directly only without a parade and outside a match.
    if (Parade* parade = Main::parade) parade->minusWarrior(warrior);
    else if (WarriorMain* wm = WarriorMain::WM; wm && !Match::running()) wm->warriors.erase(obj.name);
    return;
  }
  if (WarriorMain* wm = WarriorMain::WM) wm->warriorsEnemy.erase(obj.name);
  payKillReward();
  if (Match::running()) Match::sendNow(nameNotice(obj), "warriorDestroy");
}

void buildingDestroyed(GameObject& obj) {
  BuildingsMain* bm = BuildingsMain::BM;
  if (!sides::isOwn(obj)) {
    // Outside a match the fall of an enemy building has no further effect here.
    if (!Match::running()) return;
    const Json notice = nameNotice(obj);
    Match::sendNow(notice, "buildingDestroy");
    if (bm) bm->buildDestroyEnemy(notice);
    return;
  }
  if (!Match::running() && bm) bm->buildDestoroy(nameNotice(obj));
}

}  // namespace

Hp::Reward Hp::killReward(int draw) {
  // A draw of 10 pays 20 of "0" and a draw of 50 pays 50; a draw of 71 pays 29 of "1", and 99 pays
  // 1.
  if (draw <= 70) return {"0", static_cast<float>(draw < 20 ? 20 : draw)};
  return {"1", static_cast<float>(100 - draw)};
}

void Hp::takeDamage(float damage) {
  setHp(-damage);
  if (count > 0) return;
  GameObject* obj = gameObject();
  // The count stays at or below 0, so later hits end here as well.
  if (obj && sides::isOwn(*obj) && Match::running()) return;
  destroy();
  // Set after the call, because destroy returns at once when the flag is up. It keeps further hits
  // from paying the reward again while a dead warrior waits to be removed.
  onDestroy_ = true;
}

void Hp::destroy() {
  if (onDestroy_) return;
  GameObject* obj = gameObject();
  if (!obj) return;
  // A tower carries a behaviour, which is a Warrior, but it is a building.
  Building* building = obj->getComponent<Building>();
  Warrior* warrior = building ? nullptr : obj->getComponent<Warrior>();
  if (warrior) {
    warriorDestroyed(*obj, *warrior);
    if (GameObject* bar = hpBar.get()) World::current().destroy(bar);
    World::current().destroy(obj, kWarriorRemoveDelay);
  } else if (building) {
    // The object itself is not removed at this point; BuildingsMain is told its name, by the rules
    // of side and mode in the helper.
    buildingDestroyed(*obj);
  }
  // Anything else (a projectile) flies on.
}
