#pragma once
// The tasks panel: the tutorial's tasks in order, the ones done marked, the current one
// in lime. Filled each time the panel is shown, from the step the tutorial has stored.
#include "platform/GameObject.h"

class TasksView : public Component {
 public:
  KESTRUNE_COMPONENT(TasksView)

  Ref<GameObject> list;         // where the rows go
  Ref<GameObject> rowTemplate;  // a text row

  static constexpr int kTasks = 11;

  void onEnable() override { fill(); }
  void fill();
};
