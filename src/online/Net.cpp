#include "online/Net.h"

void Net::awake() {
  if (!N) N = this;
}

void Net::onDestroy() {
  if (N == this) N = nullptr;
}

void Net::setAllData(const Json& data, const std::string& type) {
  // seam: the outbound batch and its flush timer come with the match protocol.
  (void)data;
  (void)type;
}

void Net::sendDestroyData(const Json& data, const std::string& type) {
  // seam: emitted as "sendAllData" by the match protocol.
  (void)data;
  (void)type;
}

void Net::setTop(float score, const std::string& type) {
  // seam: the leaderboard report ("setTop") comes with the leaderboard client.
  (void)score;
  (void)type;
}

void Net::restart() {
  // seam: the "restart" event comes with the match protocol.
}
