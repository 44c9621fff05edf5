/*
 * The first container to awake becomes the shared parent until its destruction.
 */
#include "army/Enemys.h"

void Enemys::awake() {
  if (!enemyParent) enemyParent = gameObject();
}

void Enemys::onDestroy() {
  if (enemyParent.get() == gameObject()) enemyParent.reset();
}
