#pragma once
// The sections of the driver's "state" reply, one function per game area.
#include "platform/Json.h"

class Game;

// "time", "storage", "warriorJson", "language".
Json coreStateSnapshot(Game& game);
// "net": the match state.
Json netStateSnapshot();
// "buildings", "buildingsEnemy", "buildingsMain".
Json baseStateSnapshot();
// "waves".
Json wavesStateSnapshot();
// "parade".
Json paradeStateSnapshot();
// "warriors", "warriorsEnemy".
Json armyStateSnapshot();
// "training": the tutorial's step and whether it shows.
Json tutorialStateSnapshot();
