/*
 * Opaque colours fixed at compile time. The alpha of 1 matters: in a mesh, alpha 0 means the
 * instance's colour.
 */
#pragma once
// The colours the models' recipes and their posing share.
#include "platform/UI.h"

inline constexpr Color kStone{0.60f, 0.58f, 0.54f, 1};
inline constexpr Color kWood{0.52f, 0.35f, 0.19f, 1};
inline constexpr Color kDark{0.15f, 0.15f, 0.17f, 1};
inline constexpr Color kMetal{0.47f, 0.50f, 0.55f, 1};
inline constexpr Color kSkin{0.93f, 0.76f, 0.60f, 1};
inline constexpr Color kGlass1{0.30f, 0.92f, 0.58f, 1};
inline constexpr Color kGlass2{0.36f, 0.78f, 1.00f, 1};
inline constexpr Color kGlass3{1.00f, 0.46f, 0.82f, 1};
inline constexpr Color kFire{1.00f, 0.55f, 0.12f, 1};
inline constexpr Color kGold{0.98f, 0.80f, 0.24f, 1};
inline constexpr Color kDust{0.70f, 0.64f, 0.55f, 1};
inline constexpr Color kIron{0.74f, 0.77f, 0.82f, 1};
inline constexpr Color kOwn{0.20f, 0.44f, 0.96f, 1};
inline constexpr Color kEnemy{0.90f, 0.20f, 0.16f, 1};
// partColor blends this into an enemy building's body, roof and trim, while kEnemy is used unmixed
// for parts that carry the side's colour.
inline constexpr Color kEnemyTint{0.78f, 0.16f, 0.14f, 1};
