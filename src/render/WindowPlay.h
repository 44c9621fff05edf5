#pragma once
// The windowed game: play in a window until it is closed, or draw a number of frames
// and write the last one as a PNG (the way a script looks at the game).
#include <string>

struct GameOptions;

struct WindowRun {
  std::string screenshot;   // the PNG to write; empty: play until the window closes
  int frames = 1;           // frames drawn before the picture is taken
  float dt = 1.0f / 60.0f;  // the frame time of a picture run
  std::string script;       // driver commands run before the frames (a scene for the picture)
};

// The process's exit code: 0 done, 1 the game or the picture failed, 2 no window.
int runInWindow(const GameOptions& options, const WindowRun& run);
