#pragma once
// Marks an object of the tasks panel as a task; it has no data and no behaviour.
#include "platform/GameObject.h"

class Task : public Component {
 public:
  KESTRUNE_COMPONENT(Task)
};
