#pragma once
// The waves' part of the scene: the enemy container's marker, the spawn points on the
// far side of the field and the wave number on the base interface.
class World;
class UIElements;

// Needs the base scene (its "Enemy" container) and the base interface built first.
void buildWavesScene(World& world, UIElements& ui);
