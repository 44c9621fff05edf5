// The health of a building and its bar: start, upgrades, the opponent's upgrades, and
// the bar standing at its building and facing the way the camera looks.
#include <gtest/gtest.h>

#include "base/BaseFixture.h"
#include "platform/UI.h"

namespace {

class HealthBarTest : public BaseFixture {
 protected:
  void SetUp() override {
    BaseFixture::SetUp();
    launch();
    building = place("2", {4, 0, 6});  // a gold warehouse: local scale y 2
    health = &hp(building);
  }
  Slider& slider(size_t child) { return *health->hpBar->child(child)->getComponent<Slider>(); }

  GameObject* building = nullptr;
  Hp* health = nullptr;
};

TEST_F(HealthBarTest, CountsAndTheSliders) {
  health->start(500);
  EXPECT_EQ(health->count, 500);
  EXPECT_EQ(health->countMax, 500);
  health->start(300, 500);
  EXPECT_EQ(health->count, 300);
  EXPECT_EQ(health->countMax, 500);
  EXPECT_EQ(slider(1).maxValue, 500);
  EXPECT_EQ(slider(1).value, 300);
  health->up(50);
  EXPECT_EQ(health->count, 350);
  EXPECT_EQ(health->countMax, 550);
  EXPECT_EQ(slider(1).value, 350);
  health->start(300, 500);
  health->upNet(800);
  EXPECT_EQ(health->count, 600);
  EXPECT_EQ(health->countMax, 800);
  EXPECT_EQ(slider(0).maxValue, 800);
  EXPECT_EQ(slider(0).value, 600);
  health->setHp(-100);
  EXPECT_EQ(health->count, 500);
  EXPECT_EQ(slider(1).value, 500);
}

TEST_F(HealthBarTest, TheBarStandsAtItsBuildingAndFacesLikeTheCamera) {
  expectNear(health->hpBar->transform.position(), {4, 1.3f, 5});
  EXPECT_EQ(health->hpBar->parent(), bb().hpBarParent.get());
  step();
  const Vec3 camForward = Camera::main()->transform().forward();
  expectNear(health->hpBar->transform.forward(), camForward, 1e-3f);
  // A bar whose camera is gone is left alone.
  health->hpBar->transform.setEulerAngles({0, 0, 0});
  health->cam.reset();
  step();
  expectNear(health->hpBar->transform.forward(), {0, 0, 1}, 1e-4f);
}

}  // namespace
