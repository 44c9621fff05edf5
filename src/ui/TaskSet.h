#pragma once
// A task as the scene describes it: what it asks for and what it gives. Scene data only;
// no game code reads it.
#include <string>

#include "platform/GameObject.h"

class TaskSet : public Component {
 public:
  KESTRUNE_COMPONENT(TaskSet)

  std::string typeReward;
  int idReward = 0;
  int countReward = 0;
  std::string typeNeed;
  std::string lvlReward;
  int countNeed = 0;
  int idNeed = 0;
  std::string description;
  Ref<GameObject> obj;
};
