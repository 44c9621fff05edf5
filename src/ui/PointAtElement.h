#pragma once
// A tutorial pointer that stays over an element of the interface as it moves (an entry of
// a scrolling list): each frame the pointer's rectangle is put just above the element,
// within the window of the list the element lies in.
#include <string>

#include "platform/GameObject.h"

class PointAtElement : public Component {
 public:
  KESTRUNE_COMPONENT(PointAtElement)

  std::string targetPath;  // the element's scene path ("Canvas/AllPanel/...")
  // While shown, this element is pointed at instead: the confirmation the target opens.
  std::string preferredPath;
  float gap = 6;  // pixels between the element's top and the pointer

  void onEnable() override;  // placed at once: the pointer never shows where it was
  void lateUpdate(float dt) override;
  // Puts the pointer over the element now; false when the element is not shown.
  bool place();
};
