#pragma once
// The options of the kestrune executable.
#include <string>
#include <vector>

#include "app/Game.h"

struct CommandLine {
  GameOptions game;
  bool headless = false;
  bool help = false;
  bool version = false;
  float dt = 1.0f / 60.0f;
  bool offline = false;    // no services, whatever the settings say
  std::string gameServer;  // the online services; none: offline
  std::string accountUrl;
  std::string caFile;  // trusted for wss and https besides the system's store
  std::string screenshot;
  std::string script;  // driver commands run before the picture's frames
  int frames = 1;
  std::string replay;  // a replay to play back
  std::string error;   // set when the arguments could not be read
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
const char* helpText();
