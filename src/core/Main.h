#pragma once
// The launch and game-flow controller: creates the catalogue, the stock and the
// housing, starts the game one second after the scene has loaded, builds the stock
// rows, and keeps the guard that stops a tap on a button from reaching the building
// behind it.
#include <memory>
#include <span>

#include "core/Assembling.h"
#include "economy/Parade.h"
#include "economy/Storage.h"
#include "platform/GameObject.h"

class Product;

// What Main needs of a held UI button: that it can spring back. Buttons implements it,
// so the launch controller does not depend on the button table.
class HeldButton {
 public:
  virtual ~HeldButton() = default;
  virtual void upAnim() = 0;
};

class Main : public Component {
 public:
  KESTRUNE_COMPONENT(Main)
  static constexpr const char* kWinSound = "Win";
  static constexpr const char* kLoseSound = "Lose";

  static inline Main* M = nullptr;
  static inline std::unique_ptr<Storage> storage;
  static inline Parade* parade = nullptr;  // owned by housing_ below
  static inline std::unique_ptr<Assembling> assembling;

  Ref<GameObject> buttonPressCurent;  // the UI button currently shown pressed
  bool uiClickCheck = false;          // a UI button took the current touch
  bool test = false;                  // lay out the test base instead of the normal start
  // A base stands (restored or laid out): before that, nothing may be saved over the
  // saved game.
  bool gameStarted = false;

  // The normal start (the delayed call "start"): restore the saved game or lay out a
  // new base. The engine's own start() hook is the launch step below, hence the name.
  void startGame();
  // The delayed call "startTest": a large test base with plenty of resources.
  void startTest();
  // The common finish of both starts.
  void lateStart();
  // The end of an online match, won or lost; leaving the end panel; a restart.
  void endMatch(bool checkWin);
  void backToHome();
  void restart();
  // The match ends here without a result (the server no longer holds it): no win, the
  // saved base kept, back at home.
  void leaveMatch();

  // The stock row of one resource, under the stock list; its child 1 shows the picture.
  GameObject* createProductUI(const Product& prouct);
  // Clears uiClickCheck 0.01 s from now (the routine "timeOut").
  void timeOutStart();
  // Scene loaded: the game starts one second later.
  void OnLoadCallback();

  // Launch steps on the engine's hooks.
  void awake() override;  // first active: listen for the scene-loaded event
  void start() override;  // before the first frame: M, then the catalogue and the stock
  void update(float dt) override;
  void onDestroy() override;

 private:
  static inline std::unique_ptr<Parade> housing_;
  void createSingletons();
  void releaseSingletons();

  // One building of a start layout.
  struct StartBuilding {
    const char* id;
    Vec3 position;
  };
  static const StartBuilding kNewBase[2];
  static const StartBuilding kTestBase[8];
  // Builds the layout free of charge and registers each building under its name.
  void layOut(std::span<const StartBuilding> base);
  void showBase();
};
