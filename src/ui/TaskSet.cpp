// TaskSet carries scene data only; its fields are set where the scene is made.
#include "ui/TaskSet.h"
