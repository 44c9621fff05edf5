#pragma once
// The sections of the driver's "state" reply, one function per game area.
#include "platform/Json.h"

class Game;

// "time", "storage", "language".
Json coreStateSnapshot(Game& game);
// "buildings", "buildingsEnemy", "buildingsMain".
Json baseStateSnapshot();
// "waves".
Json wavesStateSnapshot();
// "parade".
Json paradeStateSnapshot();
// "warriors", "warriorsEnemy".
Json armyStateSnapshot();
