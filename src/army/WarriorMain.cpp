#include "army/WarriorMain.h"

void WarriorMain::awake() {
  if (!WM) WM = this;
}

void WarriorMain::onDestroy() {
  if (WM == this) WM = nullptr;
}
