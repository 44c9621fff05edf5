/*
 * Keeps the ids already written to stderr apart from the ordered list of notices on display, so
 * clearing a notice lets it be displayed again without a second stderr line, while a counter tells
 * readers when to fetch the list anew.
 */
#include "save/SaveNotices.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <utility>

namespace saved {
namespace {

std::set<std::string>& told() {
  static std::set<std::string> ids;
  return ids;
}

std::vector<std::pair<std::string, std::string>>& shown() {
  static std::vector<std::pair<std::string, std::string>> notices;
  return notices;
}

int version = 0;

}  // namespace

int windowNoticesVersion() { return version; }

void tell(const std::string& id, const std::string& text, bool inWindow) {
  if (told().insert(id).second) std::cerr << "kestrune: " << text << "\n" << std::flush;
  // A problem that comes back after it went away is shown again, though said only once.
  const bool showing = std::any_of(shown().begin(), shown().end(), [&id](const auto& n) { return n.first == id; });
  // While an id is showing, telling it again keeps the first text, even if the new one differs,
  // and leaves the version alone.
  if (!inWindow || showing) return;
  shown().emplace_back(id, text);
  ++version;
}

void clearNotice(const std::string& id) {
  if (std::erase_if(shown(), [&id](const auto& notice) { return notice.first == id; }) > 0) ++version;
}

std::vector<std::string> windowNotices() {
  std::vector<std::string> texts;
  for (const auto& [id, text] : shown()) texts.push_back(text);
  return texts;
}

void resetNotices() {
  told().clear();
  shown().clear();
  ++version;
}

}  // namespace saved
