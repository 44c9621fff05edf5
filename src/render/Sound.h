#pragma once
// The game's sounds, made in code when the window opens (no sound files), and the
// mixer that plays what the game asks for (platform/Audio.h) through SDL audio. Without
// a sound device the game plays on in silence.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The sound of a name, as mono samples in [-1, 1] at `rate` per second; empty for a
// name the game does not use.
std::vector<float> synthesiseSound(std::string_view name, int rate);
// Every name the game asks for.
const std::vector<std::string_view>& soundNames();

class SoundPlayer {
 public:
  SoundPlayer() = default;
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Opens the sound device and makes the sounds. False, with the reason on standard
  // error, when there is no device: update() then only empties the queue.
  bool open();
  bool isOpen() const { return device_ != 0; }

  // Once a frame, on the main thread: starts the sounds the game asked for since the
  // last call (none while muted).
  void update();

 private:
  struct Voice {
    const std::vector<float>* samples = nullptr;
    size_t at = 0;
    float gain = 1;
  };
  static void mix(void* self, uint8_t* stream, int bytes);
  void start(std::string_view name);

  static constexpr int kRate = 44100;
  static constexpr size_t kVoices = 24;
  static constexpr int kSameSoundPerFrame = 2;  // a volley is not twenty times as loud

  uint32_t device_ = 0;
  bool subsystem_ = false;
  std::map<std::string, std::vector<float>, std::less<>> bank_;
  std::array<Voice, kVoices> voices_{};  // touched by the device's thread under its lock
  std::map<std::string, int, std::less<>> startedThisFrame_;
};
