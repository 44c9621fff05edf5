#include "army/Ammo.h"
