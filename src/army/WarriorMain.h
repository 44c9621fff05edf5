#pragma once
// The two army lists, own warriors and enemy warriors, by object name.
#include "core/OrderedMap.h"
#include "platform/GameObject.h"

class WarriorMain : public Component {
 public:
  KESTRUNE_COMPONENT(WarriorMain)

  static inline WarriorMain* WM = nullptr;

  OrderedMap<Ref<GameObject>> warriors;       // own warriors by object name
  OrderedMap<Ref<GameObject>> warriorsEnemy;  // enemy warriors by object name
  bool atackCheck = false;                    // the army order: false stay, true attack
  float timeMax = 1;                          // period of the position reports in a match
  float time = 0;                             // count-down to the next position report
  // seam: the match reports, the army button and reset() come with the army.

  void awake() override;
  void onDestroy() override;
};
