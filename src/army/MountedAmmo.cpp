/*
 * Explodes with the same fixed splash whatever the shell hit.
 */
#include "army/MountedAmmo.h"

void MountedAmmo::boom(GameObject*) { splash(kSplashRadius, kPushForce, kPushRadius); }
