#pragma once
// The sections of the driver's "state" reply, one function per game area.
#include "platform/Json.h"

class Game;

// "time", "storage", "language".
Json coreStateSnapshot(Game& game);
