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
#include <vector>

inline const std::filesystem::path kSocketIoTestDir = std::filesystem::path(__FILE__).parent_path();

// `node SCRIPT ARGS...` beside this file as a child process, reading its first line of
// output; the script ends when its stdin closes, and the object also sends it SIGTERM.
class NodeTestChild {
 public:
  NodeTestChild(const std::string& scriptName, const std::vector<std::string>& args) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(in[0], 0);
      close(out[0]);
      close(in[1]);
      const std::string script = (kSocketIoTestDir / scriptName).string();
      std::vector<char*> argv{const_cast<char*>("node"), const_cast<char*>(script.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp("node", argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    out_ = fdopen(out[0], "r");
    char line[1024] = {};
    if (out_ && fgets(line, sizeof line, out_)) firstLine = line;
  }
  ~NodeTestChild() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  NodeTestChild(const NodeTestChild&) = delete;
  NodeTestChild& operator=(const NodeTestChild&) = delete;

  std::string firstLine;  // what the script printed first: where it listens

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* out_ = nullptr;
};

// The socket.io test server.
class SocketIoTestServer {
 public:
  explicit SocketIoTestServer(int pingIntervalMs = 300, int pingTimeoutMs = 2000)
      : child_("socketio_test_server.js", {std::to_string(pingIntervalMs), std::to_string(pingTimeoutMs)}) {
    int port = 0, relay = 0;
    if (sscanf(child_.firstLine.c_str(), "listening on http://127.0.0.1:%d relay %d", &port, &relay) == 2) {
      url = "http://127.0.0.1:" + std::to_string(port);
      relayUrl = "http://127.0.0.1:" + std::to_string(relay);
    }
  }
  std::string url, relayUrl;

 private:
  NodeTestChild child_;
};

inline bool serverModulesThere() {
  return std::filesystem::exists(kSocketIoTestDir / "../../services/node_modules/socket.io/package.json");
}
