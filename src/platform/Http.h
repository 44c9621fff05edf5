#pragma once
// HTTP client: POST of URL-encoded forms over libcurl's multi interface.
//
// Requests never block a frame: the transfers advance in the network phase at the start
// of each frame, and every request ends there exactly once, with an answer or a failure,
// on the main thread. Several requests may be outstanding; they end in any order. Nothing
// is retried. A request whose owner object is destroyed before it ends is dropped
// silently. https verifies the certificate and the host name against the system's store
// (and the settings' extra CA file); a refusal fails the request and is told on stderr.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Object.h"
#include "platform/Tls.h"
#include "platform/World.h"

// Form fields in the order they are sent.
using FormFields = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
  bool ok = false;    // a 2xx answer arrived in full
  long status = 0;    // the HTTP status; 0 when none arrived
  std::string body;   // the answer text (also of a non-2xx answer)
  std::string error;  // why the request failed; empty when ok
};

// application/x-www-form-urlencoded, as a browser encodes a form: letters, digits and
// "*-._" stay, a space becomes "+", every other byte "%XX"; fields joined by "&".
std::string encodeForm(const FormFields& fields);

class HttpClient : public WorldSystem {
 public:
  using Callback = std::function<void(const HttpAnswer&)>;

  struct Settings {
    double timeoutSeconds = 15;               // the whole request
    double connectTimeoutSeconds = 5;         // reaching the host
    size_t maxAnswerBytes = 1 << 20;          // a longer answer fails the request
    std::string caFile = tls::extraCaFile();  // trusted for https besides the system's store
  };

  HttpClient();
  explicit HttpClient(Settings settings);
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Adds the client to the world's network phase (once; later calls return it).
  static HttpClient& install(World& world);
  // The client of the current world, or nullptr.
  static HttpClient* current();

  Phase phase() const override { return Phase::Network; }
  void run(World& world, float dt) override { poll(); }

  // Posts the form to url; onAnswer runs in a later network phase. With an owner, the
  // answer is dropped if the owner is destroyed before it arrives.
  void postForm(const std::string& url, const FormFields& fields, Callback onAnswer, const Object* owner = nullptr);

  // Advances the transfers and delivers those that ended.
  void poll();
  // In playback: ends request number `request` with its recorded answer at the next poll.
  void answerHeld(uint64_t request, const HttpAnswer& answer);
  size_t outstanding() const { return transfers_.size(); }
  const Settings& settings() const { return settings_; }

 private:
  struct Transfer;
  void finish(Transfer& t, int curlCode);

  Settings settings_;
  uint64_t made_ = 0;            // requests made so far (the replay's numbering)
  std::vector<Transfer*> held_;  // in playback: waiting for their recorded answer
  void* multi_ = nullptr;        // CURLM*
  std::vector<Transfer*> transfers_;
  std::vector<Transfer*> refused_;  // failed before starting; delivered at the next poll
};
