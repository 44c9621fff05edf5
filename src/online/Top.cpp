#include "online/Top.h"

#include "platform/UI.h"
#include "platform/World.h"

namespace {

// Beyond this a list is not a leaderboard anyone reads; it would only cost memory.
constexpr int kMaxRows = 1000;

// Element i of an array, or the i-th member of an object; nothing past the end.
const Json* elementAt(const Json& list, size_t i) {
  if (!list.is_array() && !list.is_object()) return nullptr;
  if (i >= list.size()) return nullptr;
  auto it = list.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(i));
  return &*it;
}

bool setChildText(GameObject& row, size_t index, const std::string& value) {
  GameObject* cell = row.child(index);
  Text* text = cell ? cell->getComponent<Text>() : nullptr;
  if (!text) return false;
  text->text = value;
  return true;
}

}  // namespace

void Top::awake() {
  if (!TOP) TOP = this;
}

void Top::onDestroy() {
  if (TOP == this) TOP = nullptr;
}

std::string Top::getStr(const Json& value) { return ::getStr(value); }

void Top::viewTop() {
  GameObject* rows = topParent.get();
  GameObject* scroll = rows ? rows->parent() : nullptr;
  if (GameObject* window = scroll ? scroll->parent() : nullptr) window->setActive(true);
  if (!elementAt(topList, 1)) return;
  Json list = *elementAt(topList, 0);
  topList = std::move(list);
  if (!rows) return;
  for (size_t i = 0; i < rows->childCount(); ++i) World::current().destroy(rows->child(i));
  const GameObject* row = topOnePref.get();
  if (!row || !topList.is_array()) return;
  int rank = 0;
  // A row that cannot be read ends the filling; the rows made so far stay.
  for (const Json& entry : topList) {
    if (rank == kMaxRows) return;
    if (!entry.is_object() || !entry.contains("name") || !entry.contains("pos")) return;
    GameObject* copy = World::current().instantiate(*row, rows);
    // Names come from other players: shown as plain text.
    if (!setChildText(*copy, 0, std::to_string(++rank)) ||
        !setChildText(*copy, 1, Text::withoutTags(getStr(entry["name"]))) ||
        !setChildText(*copy, 2, Text::withoutTags(getStr(entry["pos"]))))
      return;
  }
}
