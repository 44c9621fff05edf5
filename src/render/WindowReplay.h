#pragma once
// A replay played back in the window: pause, 1x and 4x, and a bar along the bottom to
// move through it (a click or drag on the bar seeks; the arrow keys move 5 seconds).
// The player's touches do not reach the replayed game.
#include <string>

class Window;
class Renderer;

// Plays `file` in an open window until the window is closed (false) or Escape leaves
// the replay (true). A replay that cannot be played is said on standard error.
bool playReplayInWindow(const std::string& file, Window& window, Renderer& renderer);

// `kestrune --replay FILE`: opens the window and plays. The process's exit code.
int runReplayInWindow(const std::string& file);
