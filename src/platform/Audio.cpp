#include "platform/Audio.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/PlayerPrefs.h"

namespace {

struct QueuedName {
  std::array<char, Audio::kNameSize> text{};
  size_t length = 0;
};

// A ring: the oldest names give way when nobody takes them (no window).
std::array<QueuedName, Audio::kQueueSize> queue;
size_t head = 0;   // where the next name goes
size_t count = 0;  // names waiting

}  // namespace

void Audio::play(std::string_view name) {
  QueuedName& slot = queue[head];
  slot.length = std::min(name.size(), kNameSize);
  std::memcpy(slot.text.data(), name.data(), slot.length);
  head = (head + 1) % kQueueSize;
  count = std::min(count + 1, kQueueSize);
  ++total_;
  auto it = counts_.find(name);
  if (it == counts_.end()) counts_.emplace(std::string(name), 1);  // a new name: once per kind of sound
  else ++it->second;
}

int Audio::playCount(std::string_view name) {
  auto it = counts_.find(name);
  return it == counts_.end() ? 0 : it->second;
}

void Audio::resetCounts() {
  counts_.clear();
  total_ = 0;
  count = 0;
}

bool Audio::take(std::string_view& name) {
  if (count == 0) return false;
  const QueuedName& n = queue[(head + kQueueSize - count) % kQueueSize];
  --count;
  name = std::string_view(n.text.data(), n.length);
  return true;
}

size_t Audio::queued() { return count; }

bool Audio::muted() { return PlayerPrefs::getInt(kMuteKey) == 1; }

void Audio::setMuted(bool on) { PlayerPrefs::setInt(kMuteKey, on ? 1 : 0); }
