#pragma once
// What went wrong with the saved game, told once: a line on stderr for each problem,
// and, for those the player must act on (the game cannot save, the saved game was set
// aside), a notice shown in the window until the problem goes away.
#include <string>
#include <vector>

namespace saved {

// Says `text` once per session under `id`; with `inWindow` it is also shown in the
// window until clearNotice(id), and shown again when told again after that.
void tell(const std::string& id, const std::string& text, bool inWindow);
// The problem went away: its window notice goes.
void clearNotice(const std::string& id);
// The notices the window shows, oldest first, and a number that changes with them.
std::vector<std::string> windowNotices();
int windowNoticesVersion();
// A new session: every problem may be told again.
void resetNotices();

}  // namespace saved
