#pragma once
// The socket.io test server (socketio_test_server.js beside this file) as a child
// process: the real socket.io of services/node_modules with connection state recovery,
// a relay in front of it, and control events for tests. It ends with the object.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

inline const std::filesystem::path kSocketIoTestDir = std::filesystem::path(__FILE__).parent_path();

// The test server as a child process; it ends when its stdin closes (or on SIGTERM).
class SocketIoTestServer {
 public:
  explicit SocketIoTestServer(int pingIntervalMs = 300, int pingTimeoutMs = 2000) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(in[0], 0);
      close(out[0]);
      close(in[1]);
      const std::string script = (kSocketIoTestDir / "socketio_test_server.js").string();
      const std::string a = std::to_string(pingIntervalMs), b = std::to_string(pingTimeoutMs);
      execlp("node", "node", script.c_str(), a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    if (f && fgets(line, sizeof line, f)) {
      int port = 0, relay = 0;
      if (sscanf(line, "listening on http://127.0.0.1:%d relay %d", &port, &relay) == 2) {
        url = "http://127.0.0.1:" + std::to_string(port);
        relayUrl = "http://127.0.0.1:" + std::to_string(relay);
      }
    }
    out_ = f;
  }
  ~SocketIoTestServer() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  std::string url, relayUrl;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* out_ = nullptr;
};

inline bool serverModulesThere() {
  return std::filesystem::exists(kSocketIoTestDir / "../../services/node_modules/socket.io/package.json");
}
