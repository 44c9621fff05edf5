#pragma once
// The player's interface, laid out for a phone held upright (720 x 1280): the buttons of
// the main screen, the building panel, the build menu with its information panel, the
// upgrade confirmation, the casern's product choice, the price list, the confirmation
// dialogs, the leaderboard window, the feedback panel and the tasks panel, with their
// templates and icons.
class World;
class UIElements;

// The templates ("Prefabs/UI/...") and the icons ("img/UI/...").
void registerPanelsContent(World& world);

// Builds the panels on the base interface (UIElements::AllPanel) and wires them into
// UIElements, the base manager and the camera rig; call after the base's scene (it finds
// the base manager there).
void buildPanelsScene(World& world, UIElements& ui);

// Resource paths of the templates, for tests and tools.
namespace panelTemplates {
inline constexpr const char* kValueRow = "Prefabs/UI/ValueRow";
inline constexpr const char* kWarriorParam = "Prefabs/UI/WarriorParam";
inline constexpr const char* kPriceEntry = "Prefabs/UI/PriceEntry";
inline constexpr const char* kBuildMenuEntry = "Prefabs/UI/BuildMenuEntry";
inline constexpr const char* kProductChoice = "Prefabs/UI/ProductChoice";
inline constexpr const char* kWarriorChoice = "Prefabs/UI/WarriorChoice";
inline constexpr const char* kTopRow = "Prefabs/UI/TopRow";
inline constexpr const char* kTaskRow = "Prefabs/UI/TaskRow";
}  // namespace panelTemplates
