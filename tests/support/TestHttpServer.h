/*
 * A pair of pipes joins the test and its child process: JSON lines that set the canned answer go
 * one way, and the start line, acknowledgements and request records come back on the other.
 * Everything read passes through readLine, which keeps unfinished lines in buffer_ between calls,
 * and keep parses the request records into requests_. Since acknowledgements and requests share
 * one stream, answer also queues the requests it meets while waiting. Nothing reads in the
 * background, so a request becomes visible only when one of the methods reads the pipe. pumpUntil
 * is an independent wait loop for code that has to be driven while it works.
 */
#pragma once
// A real HTTP server on a free loopback port for the client's tests: a small Node
// process (http_test_server.mjs) that logs every request it gets and answers with a
// canned text the test sets.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

// POSIX leaves this declaration to the program; passing it to the spawn gives the child the same
// environment as the test.
extern char** environ;

class TestHttpServer {
 public:
  TestHttpServer() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // If the child kept a write end of its own input, it would never see end of file when the
    // destructor closes toServer_.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "http_test_server.mjs").string();
    const char* node = std::getenv("KESTRUNE_NODE") ? std::getenv("KESTRUNE_NODE") : "node";
    char* argv[] = {const_cast<char*>(node), const_cast<char*>(script.c_str()), nullptr};
    const int rc = posix_spawnp(&pid_, node, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so that read on out[0] reports end of file once the child
    // is gone.
    close(in[0]);
    close(out[1]);
    toServer_ = in[1];
    fromServer_ = out[0];
    if (rc != 0) throw std::runtime_error("could not start node");
    const std::string prefix = "listening on ";
    for (;;) {
      // Other output before the start line is skipped; each line has its own 60 seconds.
      std::optional<std::string> line = readLine(60);
      if (!line) throw std::runtime_error("the test server did not start");
      if (line->rfind(prefix, 0) == 0) {
        url_ = line->substr(prefix.size());
        break;
      }
    }
  }

  ~TestHttpServer() {
    close(toServer_);  // the server ends when its input does
    int status = 0;
    // 500 tries of 10 ms give the child about 5 seconds to leave by itself. Either way waitpid
    // collects it, so no zombie process stays behind.
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        close(fromServer_);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    close(fromServer_);
  }

  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // "http://127.0.0.1:PORT"
  const std::string& url() const { return url_; }

  // The answer to every later request off the fixed routes.
  void answer(const std::string& body, int status = 200, int delayMs = 0) {
    const std::string line = nlohmann::json{{"status", status}, {"body", body}, {"delayMs", delayMs}}.dump() + "\n";
    // A pipe may accept only part of a long body, so the rest is sent from where the last write
    // stopped.
    for (size_t done = 0; done < line.size();) {
      const ssize_t n = write(toServer_, line.data() + done, line.size() - done);
      if (n <= 0) throw std::runtime_error("the test server is gone");
      done += static_cast<size_t>(n);
    }
    for (;;) {
      std::optional<std::string> reply = readLine(60);
      if (!reply) throw std::runtime_error("the test server did not take the answer");
      // This exact text confirms that the answer is in place; other lines read before it may be
      // requests and are kept in order.
      if (*reply == R"({"set":true})") return;
      keep(*reply);
    }
  }

  // Requests received so far and not yet taken, oldest first.
  std::deque<nlohmann::json> takeRequests() {
    while (std::optional<std::string> line = readLine(0)) keep(*line);
    std::deque<nlohmann::json> out;
    out.swap(requests_);
    return out;
  }

  // Waits (pumping `pump` meanwhile) for the next request, up to `seconds`.
  std::optional<nlohmann::json> nextRequest(double seconds, const std::function<void()>& pump = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A request already queued is returned at once, without pumping.
    while (requests_.empty() && std::chrono::steady_clock::now() < until) {
      if (pump) pump();
      if (std::optional<std::string> line = readLine(0.005)) keep(*line);
    }
    if (requests_.empty()) return std::nullopt;
    nlohmann::json r = requests_.front();
    requests_.pop_front();
    return r;
  }

 private:
  void keep(const std::string& line) {
    // With exceptions off, text that is not JSON gives a discarded value, which fails is_object
    // and is dropped.
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("request")) requests_.push_back(j["request"]);
  }

  std::optional<std::string> readLine(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      // Buffered lines come first, so a timeout of 0 still returns a line that arrived in an
      // earlier chunk.
      if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      // The time left is worked out anew for each chunk, so partial lines do not extend the
      // deadline. It is held at 0 or more because poll takes a negative timeout as no limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fromServer_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t n = read(fromServer_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int toServer_ = -1;
  int fromServer_ = -1;
  std::string url_;
  std::string buffer_;
  std::deque<nlohmann::json> requests_;
};

// Runs `pump` until `done` holds or `seconds` of wall time pass; true if it held.
inline bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& pump, double seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the clock, so it can hold even with a limit of 0 seconds.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
