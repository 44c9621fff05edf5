#pragma once
// The component on every UI button: its pressed look, the tap guard, and the one action
// the button is bound to. The binding is the UIButton's `action`, the name of one of the
// action methods below; a button with no action only shows its pressed look.
//
// Several actions take their argument from the name of the button's own object: a
// product id, a building id, a language, a leaderboard kind, a warrior id.
#include <span>
#include <string_view>

#include "core/Main.h"
#include "platform/GameObject.h"

struct Sprite;
class UIButton;

class Buttons : public Component, public HeldButton {
 public:
  KESTRUNE_COMPONENT(Buttons)

  // Hooks the pressed look and the action onto the UIButton of the same object.
  void awake() override;
  void start() override { bind(); }
  // Binding again is harmless: handlers a copy brought from its template are replaced.
  void bind();

  // The finger went down on the button: pressed look, and the building behind it must
  // not take the same touch (Main::uiClickCheck).
  void pointerDown();
  // The finger came up over the button it went down on: released look, the tap guard
  // clears shortly after, and the action runs.
  void click();

  // Shows the button pressed: a red or green sprite turns into its pressed form and the
  // button moves down; it becomes the one held (Main::buttonPressCurent).
  void downAnim();
  // Gives the button back its released look and moves it up by the same amount.
  void upAnim() override;

  // --- actions, one per button kind
  void getTop();
  void top();
  void checkReady();
  void setLogin();
  void feedBackGet();
  void feedBackSend();
  void changeLanguage();
  void backToHome();
  void restart();
  void setReady();
  void sessionBattleSearsh();
  void load();
  void save();
  void buildDestroyMy();
  void movePosition();
  void toAttack();
  void warriorUpdateOk();
  void selectWarriorInLaboratory();
  void waveStart();
  void buildingUpgradeOk();
  void buildingUpgradeInfo();
  void productionOn();
  void productionOff();
  void changeProduct();
  void buildingViewClose();
  void getBuildingsInfo();
  void getBuildingInfo();
  void buildBuilding();
  void buildBuildingOk();
  void getProductionChoise();

  using Action = void (Buttons::*)();
  struct NamedAction {
    std::string_view name;
    Action method;
  };
  // Every action method by its name, in the order of the table above.
  static std::span<const NamedAction> actions();
  // The method of an action name, or nullptr.
  static Action actionNamed(std::string_view name);
  // Runs the action named; false when there is no such action.
  bool runAction(std::string_view name);

  // How far a press moves a button of rectangle height h.
  static float pressOffset(float h) { return h / 218.6f * 0.17f * 100; }
  // A sprite's own name: the last part of its resource path.
  static std::string_view spriteName(const Sprite* sprite);

 private:
  void moveLocalY(float delta);
  std::string_view ownName() const;
  UIButton* uiButton() const;
};
