#pragma once
// The shared panels, templates, sprites and texts of the interface, set in the scene
// and filled by the parts of the game that use them.
#include "platform/GameObject.h"

struct Sprite;
class Text;
class Image;

class UIElements : public Component {
 public:
  KESTRUNE_COMPONENT(UIElements)

  static inline UIElements* UI = nullptr;

  Ref<GameObject> canvas;                    // the interface canvas
  Ref<GameObject> AllPanel;                  // the base interface, hidden behind the end panel
  Ref<GameObject> productsParentUI;          // the stock list
  Ref<GameObject> productStorageTemplateUI;  // a stock row: slider 0, image 1, count text 2
  Ref<GameObject> productTemplateUI;         // a price entry
  Ref<Image> buildingOnOfUI;                 // the production switch picture
  Ref<GameObject> warriorsParams;            // a warrior value row
  Ref<GameObject> BuildingsBuildingUI;       // the build menu list
  Ref<GameObject> BuildingBuildingUI;        // a build menu entry
  Ref<GameObject> endMatchPanel;             // the end-of-match panel, children "Win" and "Lose"
  Ref<GameObject> feedBack;                  // the feedback panel
  Ref<GameObject> sessionButton;
  Ref<GameObject> matchButton;
  Ref<GameObject> waveButton;  // starts a wave; hidden during a match

  const Sprite* buttonGreenUI = nullptr;  // also the production switch's "on" look
  const Sprite* buttonRedUI = nullptr;    // also its "off" look
  const Sprite* buttonPressGreenUI = nullptr;
  const Sprite* buttonPressRedUI = nullptr;

  // Icons of the value rows.
  const Sprite* lvlIcon = nullptr;
  const Sprite* speedIcon = nullptr;
  const Sprite* targetIcon = nullptr;
  const Sprite* hpIcon = nullptr;
  const Sprite* powerIcon = nullptr;
  const Sprite* productionTimeIcon = nullptr;
  const Sprite* storageIcon = nullptr;
  const Sprite* capacityIcon = nullptr;
  const Sprite* damageIcon = nullptr;
  const Sprite* rangeIcon = nullptr;
  const Sprite* reloadIcon = nullptr;
  const Sprite* splashIcon = nullptr;

  // Texts the language switch fills (their translation keys in the comments).
  Ref<Text> buildingText;         // "building"
  Ref<Text> sessionText;          // "session"
  Ref<Text> matchText;            // "match"
  Ref<Text> waveText;             // "wavestart"
  Ref<Text> atackText;            // "atack" or "stay"
  Ref<Text> tasksText;            // "tasks"
  Ref<Text> topText;              // "top"
  Ref<Text> winText;              // "win"
  Ref<Text> loseText;             // "lose"
  Ref<Text> resultText;           // what the match brought or cost: "resultWinReady", ...
  Ref<Text> buildText;            // "build"
  Ref<Text> sureText;             // "sure"
  Ref<Text> sure1Text;            // "sure"
  Ref<Text> confirmText;          // "confirm"
  Ref<Text> confirm1Text;         // "confirm"
  Ref<Text> canselText;           // "cansel"
  Ref<Text> cansel1Text;          // "cansel"
  Ref<Text> upgradeBuildingText;  // "upgradeBuilding"
  Ref<Text> restartText;          // "restart"
  Ref<Text> supportText;          // "support"
  Ref<Text> setWaveText;          // "startWave"
  Ref<Text> feedBackText;         // "feedBackText"

  // Shows (true) or hides the wave button.
  void changeMatchButtonActiv(bool state);

  void awake() override;
  void onDestroy() override;
};
