#pragma once
// Visual and sound effects as the game drives them: a particle effect that can be
// played again and again, and a sound spawner that starts its sound on every play.
// The renderer draws what is playing; headless, the counters show what happened.
#include <string>

#include "platform/Audio.h"
#include "platform/GameObject.h"
#include "platform/World.h"

class ParticleEffect : public Component {
 public:
  KESTRUNE_COMPONENT(ParticleEffect)

  float duration = 1;     // seconds one play shows
  int playCount = 0;      // plays so far
  double startedAt = -1;  // game time of the last play

  // Starts the effect over; withChildren plays the effects below it too.
  void play(bool withChildren = true) {
    restart();
    if (!withChildren) return;
    GameObject* self = gameObject();
    for (size_t i = 0; i < self->childCount(); ++i)
      self->child(i)->forEachInTree([](GameObject& o) {
        for (ParticleEffect* e : o.getComponents<ParticleEffect>()) e->restart();
      });
  }
  bool isPlaying() const { return startedAt >= 0 && World::exists() && World::current().time() - startedAt < duration; }

 private:
  void restart() {
    ++playCount;
    startedAt = World::exists() ? World::current().time() : 0;
  }
};

class SoundSpawner : public Component {
 public:
  KESTRUNE_COMPONENT(SoundSpawner)

  std::string sound;  // the sound's name
  int playCount = 0;

  void play() {
    ++playCount;
    Audio::play(sound);
  }
};
