#include "army/Hp.h"

#include "platform/Camera.h"
#include "platform/UI.h"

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
  bar->transform.setPosition({p.x, p.y + trans.localScale.y - kBarDrop, p.z - kBarForward});
}

void Hp::up(float hpCount) {
  count += hpCount;
  countMax += hpCount;
  showOnBar(1);
}

void Hp::upNet(float hpCount) {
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
