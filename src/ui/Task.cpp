// Task is a marker component; the scene attaches it where a task is shown.
#include "ui/Task.h"
