#pragma once
// The tutorial: eleven steps shown one at a time, each a few views (speech bubble,
// pointer, highlighted button) walked through by the UI actions that belong to it.
//
// The tutorial does not watch the game: every action that is part of it calls
// checkReady(), which advances one view, or after the last view loads the next step.
// On some views the tutorial acts itself (places the building being built, scrolls the
// build menu, gives the resources the next building needs). The step reached is kept
// in the preferences store, so a player who leaves resumes at the start of that step.
#include <map>
#include <string>

#include "platform/GameObject.h"
#include "platform/Math.h"

// One step's progress; countNeed and count are kept for the record layout only.
struct TrainingList {
  int trainingId = 0;
  int countNeed = 0;
  int count = 0;
  int currentView = 0;
  int countView = 0;
};

class Training : public Component {
 public:
  KESTRUNE_COMPONENT(Training)

  static inline Training* TR = nullptr;

  Ref<GameObject> parent;                 // the tutorial holder; child 0 is the current view
  int trainingId = 0;                     // the current step, 0 to 10; 11 once finished
  Ref<GameObject> training;               // the current step's view, a copy under parent
  std::map<int, TrainingList> trainings;  // one record per step
  Ref<GameObject> canvas;                 // the UI canvas; no input during step 5
  Ref<GameObject> buildingsContent;       // the scrolling content of the build menu

  static constexpr int kSteps = 11;            // steps 0 to 10
  static constexpr int kFinished = kSteps;     // trainingId once the tutorial is over
  static constexpr int kMainBuildingStep = 5;  // only the main building reacts
  static constexpr int kNameStep = 9;
  static constexpr int kWaveStep = 10;
  static constexpr const char* kMainBuildingId = "6";  // catalogue id of the main building
  static constexpr const char* kTemplatePath = "Prefabs/Tasks/";
  static constexpr const char* kIdKey = "traningId";
  static constexpr const char* kUpgradeKey = "traningUpgrade";
  static constexpr double kRestartDelay = 0.01;
  static constexpr double kCloseBuildingPanelDelay = 0.1;
  static constexpr const char* kCloseBuildingPanelCall = "closeBuildingParentView";
  static constexpr const char* kRestartCall = "trainingRestart";

  // Sets TR, does the one-time set-up of a device, resumes the stored step.
  void awake() override;
  void onDestroy() override;

  // Advances one view, or after the last view moves to the next step. Does nothing
  // while the holder is hidden (before set-up, or once the tutorial is over).
  void checkReady();
  // Moves to the next step; after step 10 hides the holder.
  void next();
  // Shows the view of step trainingId in place of the holder's child 0.
  void load();
  // Jumps to the name step (via step 8, which has no views).
  void newPlayer();
  // Makes the step records, every one at view 0.
  void trainingSet();
  // The tutorial's own actions for the view the current step has reached.
  void checkAction();
  // Hides the building panel and switches canvas input back on.
  void closeBuildingParentView();

  // Whether the holder is shown, i.e. the tutorial is running.
  bool shown() const;
  // The view the current step has reached (0 when the step has no record).
  int currentView() const;

  // Views per step, 0 to 10.
  static int countViewOf(int step);

 private:
  void moveBuilding(Vec3 pos) const;
  void scrollBuildMenuTo(const std::string& id) const;
  static void giveProduct(const std::string& id, float count);
  void setCanvasInput(bool on) const;
  void showViewParts(int view, bool on) const;
};
