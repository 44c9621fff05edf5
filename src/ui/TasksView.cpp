/*
 * Rebuilds the rows of the tasks panel from the stored tutorial step. fill() destroys the old
 * rows, then copies the template once per task and writes the translated text, flattened by
 * oneLine(), in a style chosen by comparing the task's number with the stored step.
 */
#include "ui/TasksView.h"

#include <string>

#include "platform/PlayerPrefs.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/Translate.h"

namespace {
// The tutorial's texts break lines for its speech bubbles; a row reads as one line.
std::string oneLine(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // The texts have spaces around their breaks, so "gold \n you" must become "gold you" with
      // one space.
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    if (text[i] == ' ' && !out.empty() && out.back() == ' ') continue;
    out += text[i];
  }
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  return out;
}
}  // namespace

void TasksView::fill() {
  GameObject* rows = list.get();
  const GameObject* tmpl = rowTemplate.get();
  if (!rows || !tmpl || !World::exists()) return;
  for (size_t i = 0; i < rows->childCount(); ++i) World::current().destroy(rows->child(i));
  const int reached = PlayerPrefs::getInt("traningId");
  for (int step = 0; step < kTasks; ++step) {
    GameObject* row = World::current().instantiate(*tmpl, rows);
    Text* text = row->getComponent<Text>();
    if (!text) continue;
    const std::string task = oneLine(Translate::getTraning(std::to_string(step)));
    // With 3 stored, tasks 0 to 2 get the tick and 3 is lime; with 11 stored, all are ticked.
    if (step < reached) text->text = "\u2713 " + task;
    else if (step == reached) text->text = "<color=lime>" + task + "</color>";
    else text->text = task;
  }
}
