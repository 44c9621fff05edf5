#pragma once
// The game as a real process on a real store file, for the tests of the saved game's
// safety: a whole session from a script, or a session fed line by line that can be
// killed at any moment.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Json.h"

namespace saveproc {

inline const char* binary() { return std::getenv("KESTRUNE_BIN"); }

inline std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Options {
  std::filesystem::path dataDir;
  double clock = 1'700'000'000.0;
  std::optional<rlim_t> fileSizeLimit = std::nullopt;  // RLIMIT_FSIZE of the game: a full disk
  long killAtWriteStep = 0;                            // the game kills itself at this step of its store's writer
};

inline std::vector<std::string> arguments(const Options& o) {
  char clock[64];
  std::snprintf(clock, sizeof clock, "%.3f", o.clock);
  return {binary(), "--headless", "--data-dir", o.dataDir.string(), "--clock", clock, "--language", "English"};
}

[[noreturn]] inline void execGame(const Options& o) {
  if (o.killAtWriteStep > 0) ::setenv("KESTRUNE_KILL_AT_WRITE_STEP", std::to_string(o.killAtWriteStep).c_str(), 1);
  if (o.fileSizeLimit) {
    ::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: a write past the limit fails
    const rlimit limit{*o.fileSizeLimit, *o.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<std::string> args = arguments(o);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// A whole session: the lines in, every reply and standard error out.
struct Finished {
  std::vector<Json> replies;
  std::string errors;
  int exitCode = -1;
  bool killed = false;
  const Json& last() const { return replies.back(); }
};

// Standard output and error go through pipes, which a file-size limit does not touch.
inline Finished runScript(const Options& o, const std::vector<std::string>& lines) {
  const std::filesystem::path input = o.dataDir.parent_path() / (o.dataDir.filename().string() + "-in");
  {
    std::ofstream in(input);
    for (const std::string& line : lines) in << line << "\n";
  }
  int out[2], err[2];
  Finished done;
  if (::pipe(out) != 0 || ::pipe(err) != 0) return done;
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    execGame(o);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Standard error stays small (a few lines), so reading the replies first cannot stall.
  auto drain = [](int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
  };
  const std::string replies = drain(out[0]);
  done.errors = drain(err[0]);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) done.exitCode = WEXITSTATUS(status);
  done.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  std::istringstream lines_(replies);
  for (std::string line; std::getline(lines_, line);) {
    Json reply = Json::parse(line, nullptr, false);
    if (reply.is_discarded()) break;  // cut off by a kill
    done.replies.push_back(std::move(reply));
  }
  std::filesystem::remove(input);
  return done;
}

// A session fed one line at a time, that can be killed between or during commands.
class Session {
 public:
  explicit Session(const Options& o) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::close(in[1]);
      ::close(out[0]);
      execGame(o);
    }
    ::close(in[0]);
    ::close(out[1]);
    toGame_ = ::fdopen(in[1], "w");
    fromGame_ = ::fdopen(out[0], "r");
  }
  ~Session() {
    kill();
    if (toGame_) std::fclose(toGame_);
    if (fromGame_) std::fclose(fromGame_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends one command and waits for its reply; none when the game is gone.
  std::optional<Json> ask(const std::string& line) {
    if (!toGame_ || !fromGame_) return std::nullopt;
    if (std::fputs((line + "\n").c_str(), toGame_) < 0 || std::fflush(toGame_) != 0) return std::nullopt;
    std::string reply;
    for (int c; (c = std::fgetc(fromGame_)) != EOF && c != '\n';) reply.push_back(static_cast<char>(c));
    if (reply.empty()) return std::nullopt;
    return Json::parse(reply);
  }
  // Sends a command without waiting for the reply (the kill may come during it).
  void send(const std::string& line) {
    if (toGame_) std::fputs((line + "\n").c_str(), toGame_), std::fflush(toGame_);
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* toGame_ = nullptr;
  FILE* fromGame_ = nullptr;
};

}  // namespace saveproc
