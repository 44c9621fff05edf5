/*
 * Builds sound effects out of sine tones and filtered noise, and mixes them on SDL's audio thread.
 * Opening the player synthesises the listed names into bank_ before the device starts; the
 * per-frame update then drains the game's requests and points a voice at the samples of each one
 * it starts. The callback adds up those voices until they run out. Voices are shared by two
 * threads and hold pointers into bank_, so they are assigned under the device lock, and the bank
 * must stay unchanged while the device is open.
 */
#include "render/Sound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "platform/Audio.h"

namespace {

constexpr float kPi = 3.14159265f;

// Deterministic noise: the same sound every launch.
class Noise {
 public:
  // A linear congruential step whose low 8 bits are dropped, as they are the least random. The
  // remaining 24 bits divided by 2^23 give 0 to just under 2, so the result lies in [-1, 1).
  float next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 23) - 1.0f;
  }

 private:
  uint32_t state_ = 22222u;
};

// Layers add into one growing buffer, so calls may overlap in time and come in any order; done()
// then levels the sum and gives the buffer away.
struct Builder {
  int rate;
  std::vector<float> out;

  explicit Builder(int r) : rate(r) {}
  size_t at(float seconds) const { return static_cast<size_t>(seconds * static_cast<float>(rate)); }
  // Grows only, with silence: a short layer added after a long one must not cut it off.
  void fit(size_t n) {
    if (out.size() < n) out.resize(n, 0);
  }

  // A tone gliding from f0 to f1 with an exponential fade; `shape` 0 sine, 1 a softened square.
  void tone(float start, float length, float f0, float f1, float gain, float decay, float shape = 0) {
    const size_t from = at(start), n = at(length);
    fit(from + n);
    float phase = 0;
    for (size_t i = 0; i < n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(rate);
      const float f = f0 + (f1 - f0) * (t / length);
      // The phase is accumulated from the current frequency rather than computed as f * t, which
      // would make a gliding tone sweep too far.
      phase += 2 * kPi * f / static_cast<float>(rate);
      const float s = std::sin(phase);
      // Driving the sine into tanh flattens its tops: a shape of 0.3 multiplies it by 2.2 first,
      // and higher values come closer to a square.
      const float wave = shape > 0 ? std::tanh(s * (1 + 4 * shape)) : s;
      // A 4 ms ramp from zero, so that a tone does not begin with a click.
      const float attack = std::min(1.0f, t / 0.004f);
      out[from + i] += gain * wave * attack * std::exp(-decay * t);
    }
  }

  // Noise through a one-pole low-pass at `cutoff` Hz, fading exponentially.
  void noise(float start, float length, float cutoff, float gain, float decay, float rise = 0.002f) {
    const size_t from = at(start), n = at(length);
    fit(from + n);
    // Each call starts from the same seed, so two noise layers differ only in filter and envelope.
    Noise source;
    // The filter's step per sample: at 44100 samples a second, a cutoff of 420 gives about 0.058
    // (a dull rumble) and 3000 about 0.35 (much brighter).
    const float k = 1 - std::exp(-2 * kPi * cutoff / static_cast<float>(rate));
    float low = 0;
    for (size_t i = 0; i < n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(rate);
      low += k * (source.next() - low);
      const float attack = std::min(1.0f, t / rise);
      out[from + i] += gain * low * attack * std::exp(-decay * t);
    }
  }

  // Short notes one after another (chimes and fanfares).
  void notes(std::initializer_list<float> freqs, float step, float length, float gain, float shape = 0) {
    float start = 0;
    for (float f : freqs) {
      tone(start, length, f, f, gain, 5, shape);
      // An octave above at a quarter of the gain, fading faster, gives the note a bell-like start.
      tone(start, length, 2 * f, 2 * f, gain * 0.25f, 8, 0);
      start += step;
    }
  }

  // Scales down only when the peak exceeds 0.95, so quiet sounds keep their level. The buffer is
  // moved out, which leaves the builder spent. With no layers it returns an empty vector, and the
  // fade loop does not run.
  std::vector<float> done() {
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    if (peak > 0.95f)
      for (float& v : out) v *= 0.95f / peak;
    // A short fade-out: no click at the end.
    const size_t tail = std::min(out.size(), at(0.01f));
    // Counts back from the end: i = 0 silences the very last sample, and the gain rises towards 1
    // going backwards.
    for (size_t i = 0; i < tail; ++i) out[out.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(tail);
    return std::move(out);
  }
};

}  // namespace

// Each name here needs a branch in synthesiseSound(); without one its samples are empty and
// start() ignores it.
const std::vector<std::string_view>& soundNames() {
  static const std::vector<std::string_view> names = {
      "BulletHit",  "GrenadeExplosion", "RocketExplosion", "ShotCannon",  "ShotRocket", "ShotMortar", "ShotMelee",
      "ShotArcher", "BuildingPlaced",   "Upgrade",         "ButtonPress", "WaveStart",  "Win",        "Lose"};
  return names;
}

// Layers are given as start and length in seconds, then frequencies in Hz, gain and decay. An
// unknown name adds no layer and so yields an empty vector.
std::vector<float> synthesiseSound(std::string_view name, int rate) {
  Builder b(rate);
  if (name == "BulletHit") {  // a sharp crack
    b.noise(0, 0.25f, 3000, 0.8f, 22);
    b.tone(0, 0.12f, 180, 90, 0.4f, 30);
  } else if (name == "GrenadeExplosion") {  // a deep, long blast
    b.noise(0, 1.4f, 420, 1.2f, 3.2f, 0.006f);
    b.tone(0, 0.6f, 70, 35, 0.7f, 6);
  } else if (name == "RocketExplosion") {
    b.noise(0, 1.0f, 900, 1.0f, 4.5f, 0.004f);
    b.tone(0, 0.4f, 110, 45, 0.5f, 8);
  } else if (name == "ShotCannon") {  // a boom
    b.tone(0, 0.45f, 120, 45, 0.8f, 9);
    b.noise(0, 0.35f, 1400, 0.6f, 14);
  } else if (name == "ShotArcher") {  // a bowstring's twang
    b.tone(0, 0.3f, 330, 300, 0.5f, 14, 0.3f);
    b.noise(0, 0.08f, 5000, 0.25f, 40);
  } else if (name == "ShotRocket") {  // a rising whoosh
    b.noise(0, 0.6f, 1800, 0.8f, 3, 0.15f);
    b.tone(0, 0.6f, 200, 520, 0.15f, 4, 0.5f);
  } else if (name == "ShotMortar") {  // a hollow thump
    b.tone(0, 0.35f, 90, 60, 0.9f, 11);
    b.noise(0, 0.2f, 600, 0.5f, 18);
  } else if (name == "ShotMelee") {  // steel on steel
    for (float f : {1250.0f, 1870.0f, 2610.0f}) b.tone(0, 0.25f, f, f, 0.22f, 22);
    b.noise(0, 0.05f, 6000, 0.3f, 60);
  } else if (name == "BuildingPlaced") {  // two wooden knocks
    b.tone(0, 0.12f, 260, 200, 0.7f, 35, 0.4f);
    b.tone(0.11f, 0.16f, 330, 260, 0.7f, 30, 0.4f);
    b.noise(0, 0.05f, 2500, 0.3f, 60);
  } else if (name == "Upgrade") {  // a rising chime
    b.notes({523.25f, 659.25f, 783.99f, 1046.5f}, 0.08f, 0.35f, 0.35f);
  } else if (name == "ButtonPress") {  // a soft click
    b.tone(0, 0.05f, 1100, 700, 0.35f, 70);
  } else if (name == "WaveStart") {  // a war horn
    b.tone(0, 0.9f, 196, 220, 0.45f, 1.5f, 0.8f);
    b.tone(0.1f, 0.8f, 294, 330, 0.25f, 1.8f, 0.6f);
  } else if (name == "Win") {  // a fanfare
    b.notes({523.25f, 659.25f, 783.99f, 1046.5f, 1318.5f}, 0.12f, 0.5f, 0.32f, 0.3f);
  } else if (name == "Lose") {  // falling minor notes
    b.notes({392.0f, 311.13f, 261.63f, 196.0f}, 0.22f, 0.6f, 0.32f, 0.2f);
  }
  return b.done();
}

// The device closes first: that ends the callback before the voices and samples it reads are
// destroyed.
SoundPlayer::~SoundPlayer() {
  if (device_) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundPlayer::open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::cerr << "kestrune: no sound: " << SDL_GetError() << "\n";
    return false;
  }
  // Recorded at once, so the destructor shuts the subsystem down even if opening the device fails
  // below.
  subsystem_ = true;
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = &SoundPlayer::mix;
  want.userdata = this;
  // The samples are ready before the callback can run, and the map is not changed afterwards, so
  // voices can keep plain pointers into it.
  for (std::string_view name : soundNames()) bank_.emplace(std::string(name), synthesiseSound(name, kRate));
  // The final 0 allows no change of format: SDL converts if the hardware differs, so mix() can
  // rely on mono floats.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device_) {
    std::cerr << "kestrune: no sound device (" << SDL_GetError() << "); playing in silence\n";
    return false;
  }
  // SDL opens devices paused; the callback starts from here.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SoundPlayer::update() {
  const bool silent = !device_ || Audio::muted();
  for (auto& [name, n] : startedThisFrame_) n = 0;
  std::string_view name;
  // The queue is drained even when silent, so that old requests do not all sound at once after
  // unmuting.
  while (Audio::take(name))
    if (!silent) start(name);
}

void SoundPlayer::start(std::string_view name) {
  auto sound = bank_.find(name);
  if (sound == bank_.end() || sound->second.empty()) return;
  auto started = startedThisFrame_.find(name);
  if (started == startedThisFrame_.end()) started = startedThisFrame_.emplace(std::string(name), 0).first;
  if (started->second >= kSameSoundPerFrame) return;
  ++started->second;
  // Keeps mix() from running while a voice is inspected and replaced.
  SDL_LockAudioDevice(device_);
  // A free voice, else the one nearest its end.
  Voice* pick = &voices_[0];
  for (Voice& v : voices_) {
    if (!v.samples) {
      pick = &v;
      break;
    }
    // pick has samples here: had the first voice been free, the loop would have stopped at it.
    // Cutting off the voice with the least left loses the least sound.
    if (v.samples->size() - v.at < pick->samples->size() - pick->at) pick = &v;
  }
  *pick = {&sound->second, 0, 0.6f};
  SDL_UnlockAudioDevice(device_);
}

void SoundPlayer::mix(void* self, uint8_t* stream, int bytes) {
  auto& player = *static_cast<SoundPlayer*>(self);
  float* out = reinterpret_cast<float*>(stream);
  const size_t n = static_cast<size_t>(bytes) / sizeof(float);
  // SDL does not clear the buffer, and the voices below add to it.
  std::fill(out, out + n, 0.0f);
  for (Voice& v : player.voices_) {
    if (!v.samples) continue;
    const size_t count = std::min(n, v.samples->size() - v.at);
    for (size_t i = 0; i < count; ++i) out[i] += v.gain * (*v.samples)[v.at + i];
    // A voice that reaches its end is freed at once, so at stays below the sample count for those
    // still playing and the subtraction above cannot wrap.
    v.at += count;
    if (v.at >= v.samples->size()) v = {};
  }
  // Many sounds at once bend softly instead of clipping.
  for (size_t i = 0; i < n; ++i) out[i] = std::tanh(out[i]);
}
