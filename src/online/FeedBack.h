#pragma once
// Marks the feedback panel; the panel's sending and reading are the match client's.
#include "platform/GameObject.h"

class FeedBack : public Component {
 public:
  KESTRUNE_COMPONENT(FeedBack)
};
