/*
 * Joins the screen boxes of the opponent's active buildings into one rectangle and centres the
 * name line just above it. The line is hidden when the network state, the base or the name is
 * missing, or when no building has a box on screen. Position is worked out on each call that shows
 * the line, while the text is rewritten only when the name changes.
 */
#include "ui/OpponentName.h"

#include <algorithm>

#include "base/BuildingsMain.h"
#include "base/FollowOnScreen.h"
#include "online/Net.h"
#include "platform/Input.h"
#include "ui/CameraControl.h"

void OpponentName::lateUpdate(float) {
  GameObject* line = label.get();
  if (!line) return;
  const Net* net = Net::N;
  const BuildingsMain* bm = BuildingsMain::BM;
  bool show = net && bm && net->recordsFlow() && !net->opponentName.empty();
  // The screen box of every copy of the opponent's buildings on screen.
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  if (show) {
    for (const auto& [name, ref] : bm->buildingsEnemy) {
      const GameObject* b = ref.get();
      if (!b || !b->activeInHierarchy()) continue;
      const Rect box = FollowOnScreen::screenBox(*b);
      if (box.width <= 0 && box.height <= 0) continue;
      x0 = std::min(x0, box.x), y0 = std::min(y0, box.y);
      x1 = std::max(x1, box.x + box.width), y1 = std::max(y1, box.y + box.height);
    }
    // If no box was joined, x0 is still 1e9 and x1 still -1e9, so the line hides instead of being
    // placed from those start values.
    show = x1 >= x0;
  }
  if (line->activeSelf() != show) line->setActive(show);
  if (!show) return;
  if (shownFor_ != net->opponentName) {
    shownFor_ = net->opponentName;
    // A name is another player's words: no tag in it takes effect.
    if (auto* text = line->getComponent<Text>()) text->text = Text::withoutTags(shownFor_);
  }
  auto* rect = line->getComponent<RectTransform>();
  if (!rect) return;
  const Vec2 half = rect->sizeDelta * 0.5f;
  const float width = static_cast<float>(Screen::width);
  const float x = std::clamp((x0 + x1) / 2, half.x, std::max(half.x, width - half.x));
  const float top = CameraControl::kBandTop - half.y, bottom = CameraControl::kBandBottom + half.y;
  const float y = std::clamp(y1 + kGap + half.y, bottom, std::max(bottom, top));
  rect->anchoredPosition = {x, y};
}
