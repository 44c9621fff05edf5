#include "platform/Input.h"

// A phone in portrait.
int Screen::width = 720;
int Screen::height = 1280;
