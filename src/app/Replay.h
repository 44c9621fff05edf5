#pragma once
// Replays: every wave and every match is written to the data folder as it goes, with
// what came from outside each frame and a hash of the game state every second; a replay
// plays back headless (checking the hashes) or in the window. The format and its limits
// are in docs/architecture.md ("Replays").
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/GameVersion.h"
#include "platform/Json.h"
#include "platform/Tape.h"

class Game;

namespace replay {

// A replay plays back only on the version that recorded it (kGameVersion). Format 2
// adds the wheel and the second finger to each frame's input; a format 1 file had
// neither and plays as it was recorded.
inline constexpr int kFormat = 2;
inline constexpr int kOldestFormat = 1;
// A frame's input: the pointer, both buttons (down, up, held), the wheel, the second
// finger (down, x, y). Format 1 held the first 8.
inline constexpr int kInputValues = 12;
inline constexpr int kInputValuesFormat1 = 8;
// The replays kept in the data folder, and the room they may take together.
inline constexpr size_t kKeep = 20;
inline constexpr uintmax_t kFolderBytes = 128u << 20;
// One session's record (and so one replay) stops growing here.
inline constexpr size_t kMaxBytes = 16u << 20;

std::filesystem::path folder(const std::filesystem::path& dataDir);
// The newest replay of the data folder, if any.
std::optional<std::filesystem::path> last(const std::filesystem::path& dataDir);

// The state the hash covers: the driver's "state" without what differs between runs of
// the same game (the ids the services hand out, the link, whether the store saves).
// A replay of an older format is checked against the state its format hashed (format 1:
// without the camera).
Json hashedState(Game& game, int format = kFormat);
struct StateHash {
  std::string whole;                                          // 16 hex digits
  std::vector<std::pair<std::string, std::string>> sections;  // name → 8 hex digits
};
StateHash hashState(Game& game, int format = kFormat);

// Records the session from its launch; a replay file is open while a wave or a match
// runs. Owned by the Game.
class Recorder : public TapeListener {
 public:
  explicit Recorder(Game& game);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void beforeFrame(float dt);
  void afterFrame();

  void socketEvent(const std::string& name, const Json& data) override;
  void httpAnswer(uint64_t request, const HttpAnswer& answer) override;
  void focus(bool has) override;
  void textTyped(const std::string& path, const std::string& text) override;

  // The replay being written, if any.
  const std::optional<std::filesystem::path>& open() const { return path_; }
  bool recording() const { return file_ != nullptr; }

 private:
  void write(const Json& line);
  void writeText(std::string_view text);
  void begin(const std::string& kind);
  void end(long frame);  // the mark stands after that frame
  void stop(const std::string& why);

  Game& game_;
  std::string journal_;  // the session so far, line by line
  bool stopped_ = false;
  long frame_ = 0;
  std::string line_;               // the frame's line being printed
  Json pending_ = Json::object();  // what came from outside for the frame being stepped
  float lastDt_ = -1;
  std::optional<double> expectedUtc_;
  bool hadInput_ = false;
  float lastInput_[kInputValues] = {};
  long lastSecond_ = -1;
  long nextHashSecond_ = 0;
  std::string kind_;  // "wave", "match" or empty
  std::optional<std::filesystem::path> path_;
  std::FILE* file_ = nullptr;
  size_t fileBytes_ = 0;
};

// One frame where the recorded hash and the replayed one differ.
struct Difference {
  long frame = 0;
  double time = 0;
  std::vector<std::string> sections;
};

struct Outcome {
  long frames = 0;  // frames played
  int hashes = 0;   // hashes compared
  std::optional<Difference> first;
  std::string stop;    // why playing stopped short (damage, a cut), or empty
  bool whole = false;  // the file was played to its end mark
};

// Plays a replay file in a fresh data folder of its own.
class Player {
 public:
  // Reads the file. Throws std::runtime_error with a clear message when it is not a
  // replay, or another version's.
  explicit Player(const std::filesystem::path& file);
  ~Player();

  const Json& header() const { return header_; }
  // Launches the game from the replay's saved texts; `afterLaunch` runs after the first
  // frame (a test changes a rule there).
  void launch(const std::function<void(Game&)>& afterLaunch = {});
  // Plays one frame; false once there is nothing more to play.
  bool stepFrame();
  Game& game() { return *game_; }
  const Outcome& outcome() const { return outcome_; }
  long frame() const { return frame_; }
  long lastFrame() const { return lastFrame_; }
  // The frame the wave or match begins at (0 when the file does not say).
  long beginFrame() const { return beginFrame_; }
  // From a look over the file before playing: the frames it holds, and the frame its
  // wave or match begins at (0 when it does not say).
  long recordedFrames() const { return recordedFrames_; }
  long recordedBegin() const { return recordedBegin_; }
  // Hash lines as they are checked, for the headless output.
  std::function<void(const Json&)> onHash;

 private:
  bool nextLine(Json& out);
  void apply(const Json& line);

  std::filesystem::path file_;
  std::vector<std::string> lines_;
  bool lastLineCut_ = false;
  size_t next_ = 1;
  Json header_;
  int format_ = kFormat;
  std::filesystem::path dataDir_;
  std::unique_ptr<Game> game_;
  long frame_ = 0;
  long lastFrame_ = 0;
  long beginFrame_ = 0;
  long recordedFrames_ = 0;
  long recordedBegin_ = 0;
  float dt_ = 0;
  std::optional<Json> ahead_;  // the next line, read but not yet due
  bool done_ = false;
  Outcome outcome_;
};

// `kestrune --headless --replay FILE`: prints one JSON line per hash and a last line
// with the outcome. 0: every hash matched and the file is whole; 1: a hash differs;
// 3: the file is damaged or cut short; 2: refused.
int playHeadless(const std::filesystem::path& file, std::ostream& out, std::ostream& err);

}  // namespace replay
