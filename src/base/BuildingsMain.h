#pragma once
// The base manager: the registries of own buildings and of the opponent's copies, the
// selected building, placement on the grid, the front edge and the rally point, the
// flip to the far side, the level price rule, upgrades and the building limit, and the
// purchase of a building from the build menu.
#include <string>
#include <utility>
#include <vector>

#include "core/OrderedMap.h"
#include "core/Product.h"
#include "platform/GameObject.h"
#include "platform/Json.h"
#include "platform/UI.h"

class Building;
class Collider;
class Text;

class BuildingsMain : public Component {
 public:
  KESTRUNE_COMPONENT(BuildingsMain)
  static constexpr const char* kPlacedSound = "BuildingPlaced";
  static constexpr const char* kUpgradeSound = "Upgrade";

  static inline BuildingsMain* BM = nullptr;

  // --- registries and selection
  OrderedMap<Ref<GameObject>> buildings;       // own buildings by object name
  OrderedMap<Ref<GameObject>> buildingsEnemy;  // the opponent's copies by the opponent's name
  Ref<GameObject> selectBuilding;              // the panel's building, or the one being placed

  // --- placement
  bool buildingMove = false;       // a building is being placed (bought or moved)
  bool buildingMoveLast = false;   // the finger is on it and drags it
  bool movePositionCheck = false;  // the placement moves an existing building
  float celSize = 2;               // grid cell size
  int twoPositionCheck = 1;        // 1 the near side of the field, -1 the far side
  // h of the mirror that took the base to the far side: the way back uses the same one,
  // whatever the base became in the match, so it comes home where it stood.
  float mirrorSpanOut = 1;
  Ref<GameObject> paradePosition;   // rally point of warriors without a barrack
  Ref<GameObject> buildingButtons;  // the confirm control beside the building placed: "Ok", "Cansel"
  // The footprint on the grid while placing: where the finger asks the building to stand,
  // drawn green where it may and red where it may not (its MeshRenderer's material).
  Ref<GameObject> footprint;
  static constexpr const char* kFootprintFree = "FootprintFree";
  static constexpr const char* kFootprintBlocked = "FootprintBlocked";
  static constexpr float kFootprintRim = 0.25f;  // beyond the building's box, so it shows around it

  // --- limit
  float countBuildings = 0;     // own buildings standing, the main building included
  float countBuildingsMax = 0;  // the limit, set by the main building
  Ref<Text> counBuildingsUi;    // "count / limit"

  // --- panels (filled by the panel code)
  Ref<GameObject> buildingParentView;       // the building panel
  Ref<GameObject> textTemplateParent;       // its value rows
  Ref<GameObject> textTemplate;             // a value row: "Text", "Icon"
  Ref<GameObject> buildingBuildInfoParent;  // the build menu's information panel
  Ref<GameObject> costProductsParent;       // the price list
  Ref<GameObject> upgradeParent;            // the upgrade confirmation
  Ref<GameObject> productionChoiseView;     // the casern's product choice
  Ref<GameObject> choiseProductTemplate;    // a product choice entry
  Ref<GameObject> mainBuildingButton;       // the build menu entry of the main building
  Ref<GameObject> warriorLaboratoryChoise;  // used by the laboratory

  void awake() override;
  void onDestroy() override;
  // The placement step, after every other per-frame work.
  void lateUpdate(float dt) override;

  // --- placement
  // Puts the selected building on the grid point nearest to pos, unless it would
  // overlap something solid there; the confirm control follows pos in any case.
  void moveBuildingPosition(Vec3 pos);
  void buildBuildingOk();
  void movePosition();
  // The z of the base's front edge; moves the rally point in front of it.
  float getForardPosition();
  void findFreePosition() { getForardPosition(); }
  // Mirrors the own base, army and camera to the other side of the field.
  void twoPosition();

  // The grid point a drag to pos lands on (before the overlap test).
  Vec3 snapToGrid(Vec3 pos) const;
  // Whether the selected building may stand at the grid point.
  bool positionFree(Vec3 gridPoint) const;
  // Whether a touch at this screen point lands on the building being placed, also
  // through another building in front of it: that building has the first claim.
  bool placedBuildingUnder(Vec2 screen) const;
  // The footprint over the grid point the last drag asked for, free or not.
  void showFootprint(Vec3 gridPoint, bool free);
  // The mirror of the base: (16 - x, 0, h - z + 25), its own inverse for one h.
  static Vec3 mirrorPosition(Vec3 p, float h);
  // h of the mirror for the own buildings as they stand: the span of their z plus 1.
  float mirrorSpan() const;
  std::pair<float, float> zExtent() const;

  // --- prices, upgrades, limit
  // The price of level lvl of building kind id.
  static OrderedMap<Product> getCostUpdate(const std::string& id, int lvl);
  void changeCountBuilding(int count);
  void buildingUpgradeInfo();
  void buildingUpgradeOk();
  // The increment of value type for an upgrade of the selected building.
  float updateGetInfo(const std::string& type) const;
  // The increment of value type for an upgrade from level lvl of a kind with bases dataUp.
  static float upgradeIncrement(const std::string& type, float lvl, const OrderedMap<float>& dataUp);
  void chit();
  void minusChit();
  // Own buildings of kind id standing now.
  int countOfKind(const std::string& id) const;

  // --- build menu and panels
  // Buys building id and starts placing it in front of the base.
  bool buildBuilding(const std::string& id);  // true when bought
  void buildingView();
  void buildingViewClose();
  void loadBuildingUI();
  // What the stock lacks of one line of a price (0 when it can pay it).
  static float missingOf(const Product& line);
  // The answer to an action refused for its price: a fading line names the first product
  // missing and how much; false when nothing is missing.
  static bool sayWhatIsMissing(const OrderedMap<Product>& price);
  static constexpr Color kMissingColor{1, 0.25f, 0.2f, 1};
  // Whether the stock holds every line of price. Reads the stock only.
  static bool canPay(const OrderedMap<Product>& price);
  // Whether a building of kind id is refused for the building limit.
  bool baseFull(const std::string& id) const;

  // --- checks before paying: the button's look, its refusal, the action, the driver's
  // "canAct" and the tests all ask these, so they cannot disagree.
  enum class Refusal { None, BaseFull, Price };
  // What stands in the way of buying a building of kind id now: the limit first, then the price.
  Refusal purchaseRefusal(const std::string& id) const;
  bool canBuy(const std::string& id) const { return purchaseRefusal(id) == Refusal::None; }
  // The price of the next building of kind id: the N-th copy of a kind costs the level-N price.
  OrderedMap<Product> purchasePrice(const std::string& id) const;
  // Whether the selected building can take its next level now (the stock pays its price).
  bool canUpgrade() const;
  // The answer to a refused purchase: the limit, or what the price lacks.
  void sayWhyNotBuilt(const std::string& id);
  // Draws a button as one that can (or cannot) act now.
  static void showCanAct(GameObject* button, bool can);
  // The open information panel's build button follows the stock: looked at only when the
  // stock has changed since the last look.
  void refreshBuildButton();
  // After a language switch: the build menu's names and the open panels in the new language.
  void refreshLanguage();
  void getBuildingsInfo();
  void getBuildingInfo(const std::string& id);
  void loadMilitaryUi();
  void getProductionChoise();
  void loadProductsUI(const OrderedMap<Product>& dictionary, GameObject* parent, bool check);
  GameObject* textInstant(const std::string& str, GameObject* parent);
  // Removes every child of obj.
  void destroy(GameObject* obj);

  // --- losses and the match exchange
  void sendSelectBuilding(int sendType);
  void sendAllBuildings();
  void buildDestroyMy();
  void buildDestoroy(const Json& obj);
  void buildDestroyEnemy(const Json& obj);
  void outInMatch();
  void reset();
  // The building record of an own building: sendType 0 a new one, 1 an upgrade ("up"),
  // 2 a move ("position"); withHpMax for the report of a single building.
  static Json buildingRecord(const GameObject& building, int sendType, bool withHpMax);
  // The destroy notice of building name; demolished by its owner adds "enemy".
  static Json destroyNotice(const std::string& name, bool demolished);

  static std::string getStr(const Json& v) { return ::getStr(v); }
  static int getInt(const Json& v) { return ::getInt(v); }
  static float getFlt(const Json& v) { return ::getFlt(v); }

 private:
  void refreshCountText();
  void saveUnlessSessionBattle();
  void applyUpgrade(Building& building, const std::string& key, float increment);

  mutable std::vector<Collider*> overlaps_;  // reused by every placement test
  unsigned stockSeen_ = 0;                   // Storage::changes at the build button's last look
};
