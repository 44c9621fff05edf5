#pragma once
// The game's sounds as the engine hears of them: the game names a sound when something
// happens (a shot, a hit, a button), the window's mixer takes the queued names each frame
// and plays them. Without a window nothing takes them and the game is silent, but the
// counts still tell what would have been heard. Main thread only.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

class Audio {
 public:
  // The preferences key of the mute setting: 1 muted, else sound on.
  static constexpr const char* kMuteKey = "soundMuted";
  static constexpr size_t kQueueSize = 64;  // the oldest names give way when nobody takes them
  static constexpr size_t kNameSize = 32;   // longer names are cut

  // Queues the sound and counts it.
  static void play(std::string_view name);
  // How often the sound was asked for since the last reset.
  static int playCount(std::string_view name);
  static int totalCount() { return total_; }
  static void resetCounts();

  // The mute setting, kept in the preferences store.
  static bool muted();
  static void setMuted(bool on);

  // Takes the oldest queued name into `name` (valid until the next play); false when
  // the queue is empty.
  static bool take(std::string_view& name);
  static size_t queued();

 private:
  static inline int total_ = 0;
  static inline std::map<std::string, int, std::less<>> counts_;
};
