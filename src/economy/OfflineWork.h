#pragma once
// Credit for the time away: the mines earn a seventh of their running rate for every
// second between the app losing focus and regaining it. The launch counts as regaining
// focus, so time spent with the app closed is credited too.
#include <cstdint>

#include "platform/GameObject.h"

class Building;

class OfflineWork : public Component {
 public:
  KESTRUNE_COMPONENT(OfflineWork)

  static constexpr const char* kOfflineTimeKey = "offlineTime";
  static constexpr double kCatchUpDelay = 2.0;  // lets the launch restore the base first
  static constexpr float kOfflineShare = 7;     // away, a mine earns 1/7 of its rate

  // Lost focus: note the moment. Regained: reconnect and catch up.
  void onApplicationFocus(bool hasFocus) override;
  // The first focus after launch.
  void start() override;

  // Starts the catch-up routine at once.
  void offlineWork();
  // The catch-up routine: waits, then credits every mine for the seconds since the
  // noted moment, and notes the moment again.
  void offlineWorkCur();

  // Whole seconds since 1970 on the device's UTC clock, cut toward zero into 32 bits.
  static int32_t currentMoment();
  // What one mine earns for elapsed seconds away; 0 for a building that is no mine.
  static float offlineAmount(const Building& building, int64_t elapsed);

 private:
  void regainedFocus();
  void catchUp();
  void noteMomentAndSave();
};
