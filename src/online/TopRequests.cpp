// The waves leaderboard of the account service: the list for the window, and the
// report of a cleared wave. Neither request carries the kind.
#include "online/NetPhp.h"
#include "online/Top.h"
#include "platform/Json.h"

void Top::getTop(const std::string& type) {
  NetPhp::post(
      {{"getTop", NetPhp::netId}},
      [this](const std::string& answer) {
        Json list;
        try {
          list = parseJson(answer);
        } catch (const FormatError&) {
          return;  // an unreadable answer leaves the window as it was
        }
        topList = std::move(list);
        this->type = "waves";
        viewTop();
      },
      this);
}

void Top::setTop(float score, const std::string& type) {
  NetPhp::post({{"setTop", NetPhp::netId}, {"score", fltText(score)}});
}
