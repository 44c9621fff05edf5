/*
 * Turns a list of fields into a form body and sends it with libcurl without blocking the caller.
 * postForm builds a heap-allocated Transfer and puts it in one of three lists: running in curl,
 * already settled and waiting for delivery, or held for a recorded answer during playback. poll
 * drives curl, has finish turn each result into an HttpAnswer, then runs the callbacks. The lists
 * hold raw owning pointers, so a Transfer must sit in exactly one of them until poll or the
 * destructor frees it.
 */
#include "platform/Http.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/Tape.h"

namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool keptInForm(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

// Bytes are read as unsigned, so the shift and mask below give indexes from 0 to 15 even for
// non-ASCII text: "é" in UTF-8 is C3 A9 and becomes "%C3%A9".
void appendEncoded(std::string& out, std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (keptInForm(c)) out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}

long millis(double seconds) { return static_cast<long>(std::max(1.0, seconds * 1000)); }

// libcurl has loaded the system's store into the context; the extra CA joins it there
// (CURLOPT_CAINFO would replace the system's store instead). A file that cannot be read
// adds nothing, as for the socket client: servers signed by its CA are then refused.
CURLcode addExtraCa(CURL*, void* sslContext, void* caFile) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  // OpenSSL's error queue belongs to the thread, so a failed load is cleared from it; a leftover
  // entry could be taken for an error of the handshake that follows.
  if (SSL_CTX_load_verify_locations(ctx, static_cast<const std::string*>(caFile)->c_str(), nullptr) != 1)
    ERR_clear_error();
  return CURLE_OK;
}

bool certificateRefused(int curlCode) {
  return curlCode == CURLE_PEER_FAILED_VERIFICATION || curlCode == CURLE_SSL_CACERT_BADFILE ||
         curlCode == CURLE_SSL_CONNECT_ERROR;
}

}  // namespace

std::string encodeForm(const FormFields& fields) {
  std::string out;
  // Once a field is written, out holds at least its "=", so the separator test works even for an
  // empty name and value: {"", ""}, {"a", "b c"} gives "=&a=b+c".
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    appendEncoded(out, name);
    out += '=';
    appendEncoded(out, value);
  }
  return out;
}

struct HttpClient::Transfer {
  uint64_t request = 0;
  CURL* easy = nullptr;
  Callback onAnswer;
  Ref<Object> owner;
  // Tells a request made without an owner from one whose owner has since been destroyed; owner
  // tests false in both cases.
  bool hasOwner = false;
  size_t maxBytes = 0;
  bool tooLong = false;
  HttpAnswer answer;
  char errorText[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
  }

  static size_t write(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    // Checked before appending, so the body never grows past maxBytes; an answer of exactly that
    // size still passes.
    if (t->answer.body.size() + n > t->maxBytes) {
      t->tooLong = true;
      return 0;  // curl stops the transfer with a write error
    }
    t->answer.body.append(data, n);
    return n;
  }
};

HttpClient::HttpClient() : HttpClient(Settings{}) {}

HttpClient::HttpClient(Settings settings) : settings_(std::move(settings)) {
  initCurlOnce();
  multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
  // Each easy handle leaves the multi handle before ~Transfer cleans it up, and the multi handle
  // goes last, the order libcurl asks for.
  for (Transfer* t : transfers_) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
    delete t;
  }
  for (Transfer* t : refused_) delete t;
  for (Transfer* t : held_) delete t;
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

HttpClient& HttpClient::install(World& world) {
  if (HttpClient* existing = world.system<HttpClient>()) return *existing;
  return *world.addSystem(std::make_unique<HttpClient>());
}

HttpClient* HttpClient::current() { return World::exists() ? World::current().system<HttpClient>() : nullptr; }

void HttpClient::postForm(const std::string& url, const FormFields& fields, Callback onAnswer, const Object* owner) {
  auto t = std::make_unique<Transfer>();
  // Numbered before any branch, so held and refused requests count too and answerHeld can find a
  // request by the order in which it was made.
  t->request = made_++;
  t->onAnswer = std::move(onAnswer);
  t->owner = const_cast<Object*>(owner);
  t->hasOwner = owner != nullptr;
  t->maxBytes = settings_.maxAnswerBytes;
  if (tape::playback) {
    held_.push_back(t.release());
    return;
  }
  t->easy = curl_easy_init();
  CURL* e = t->easy;
  const std::string form = encodeForm(fields);
  bool set = e && multi_;
  // After the first failure the remaining options are skipped, and with a null handle none is set;
  // the single check of set below covers them all.
  auto opt = [&](CURLoption o, auto v) { set = set && curl_easy_setopt(e, o, v) == CURLE_OK; };
  opt(CURLOPT_URL, url.c_str());
  opt(CURLOPT_PROTOCOLS_STR, "http,https");
  opt(CURLOPT_NOSIGNAL, 1L);
  // The size goes in before the body, since CURLOPT_COPYPOSTFIELDS uses it to know how much to
  // copy. The copy lets form die when this method returns.
  opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
  opt(CURLOPT_COPYPOSTFIELDS, form.c_str());
  opt(CURLOPT_TIMEOUT_MS, millis(settings_.timeoutSeconds));
  opt(CURLOPT_CONNECTTIMEOUT_MS, millis(settings_.connectTimeoutSeconds));
  opt(CURLOPT_WRITEFUNCTION, &Transfer::write);
  opt(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
  opt(CURLOPT_ERRORBUFFER, t->errorText);
  // Proxies from the environment would send the player's id elsewhere than configured.
  opt(CURLOPT_NOPROXY, "*");
  // https: libcurl verifies the certificate and the host name by default; said here so
  // that nothing can turn it off.
  opt(CURLOPT_SSL_VERIFYPEER, 1L);
  opt(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.caFile.empty()) {
    opt(CURLOPT_SSL_CTX_FUNCTION, &addExtraCa);
    // curl keeps this pointer into settings_, so caFile must stay in place and unchanged while
    // transfers run.
    opt(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&settings_.caFile));
  }
  if (!set || url.empty() || curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
    t->answer.error = url.empty() ? "no address" : "the request could not be made";
    refused_.push_back(t.release());
    return;
  }
  transfers_.push_back(t.release());
}

void HttpClient::finish(Transfer& t, int curlCode) {
  long status = 0;
  // Stays 0 if the connection failed before any response arrived.
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  t.answer.status = status;
  if (curlCode != CURLE_OK) {
    // tooLong comes first because curl itself would only report a write error for it.
    t.answer.error = t.tooLong ? "the answer is too long"
                               : (t.errorText[0] ? t.errorText : curl_easy_strerror(static_cast<CURLcode>(curlCode)));
    t.answer.body.clear();
    // Silent to the player, like every failure; the operator must see a refused certificate.
    if (certificateRefused(curlCode)) {
      const char* url = nullptr;
      curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
      std::cerr << "kestrune: " << (url ? url : "a request") << " was refused, its TLS handshake failed ("
                << t.answer.error << ")\n";
    }
  } else if (status < 200 || status > 299) {
    t.answer.error = "HTTP status " + std::to_string(status);
  } else {
    t.answer.ok = true;
  }
}

void HttpClient::poll() {
  if (transfers_.empty() && refused_.empty()) return;
  std::vector<std::unique_ptr<Transfer>> ended;
  for (Transfer* t : refused_) ended.emplace_back(t);
  refused_.clear();
  if (!transfers_.empty()) {
    auto* multi = static_cast<CURLM*>(multi_);
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it =
          std::find_if(transfers_.begin(), transfers_.end(), [&](Transfer* t) { return t->easy == msg->easy_handle; });
      if (it == transfers_.end()) continue;
      Transfer* t = *it;
      // Before the handle is removed: msg is no longer valid after that.
      finish(*t, msg->data.result);
      curl_multi_remove_handle(multi, t->easy);
      transfers_.erase(it);
      ended.emplace_back(t);
    }
  }
  // Delivered after the bookkeeping, so a callback may post again.
  for (auto& t : ended) {
    // A dropped answer is not reported to the tape listener either.
    if (t->hasOwner && !t->owner) continue;
    if (tape::listener) tape::listener->httpAnswer(t->request, t->answer);
    if (t->onAnswer) t->onAnswer(t->answer);
  }
}

void HttpClient::answerHeld(uint64_t request, const HttpAnswer& answer) {
  auto it = std::find_if(held_.begin(), held_.end(), [&](Transfer* t) { return t->request == request; });
  if (it == held_.end()) return;
  (*it)->answer = answer;
  // Despite its name, refused_ also carries recorded answers, successful ones included, to the
  // next poll.
  refused_.push_back(*it);
  held_.erase(it);
}
