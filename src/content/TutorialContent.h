#pragma once
// The tutorial's scene part: the eleven step views ("Prefabs/Tasks/0" to "10") with
// their speech bubbles, pointers and highlighted buttons, and the holder they are shown
// in, on a canvas of its own over the interface.
class World;
class UIElements;

// The step templates and the pictures they use.
void registerTutorialContent(World& world);

// The holder and the Training object, wired to the interface canvas and the build menu;
// call after the panels' scene (the build menu must exist).
void buildTutorialScene(World& world, UIElements& ui);

namespace tutorialContent {
inline constexpr const char* kHolder = "TutorialCanvas";  // the holder: a root canvas
inline constexpr const char* kTrainingObject = "Training";
inline constexpr const char* kNextButton = "Next";  // in the bubble of steps without views
inline constexpr int kHolderSortingOrder = 2;       // over the placement control's canvas
}  // namespace tutorialContent
