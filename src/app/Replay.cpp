/*
 * Records a game session as JSON lines and plays such a file back, comparing state hashes along
 * the way. The recorder keeps the session so far in a memory journal; when a wave or a match
 * starts, it copies that journal into a new file and then writes to both, so a replay runs from
 * the launch of the game. Its calls bracket each game step: input, time step and clock before it,
 * then arrivals, hashes and begin or end marks after it. The player rebuilds the game from the
 * header line in a temporary folder, applies each frame's line, steps, and checks that frame's
 * marks. Both sides share the input layout and the hash, so a change to either affects existing
 * files.
 */
#include "app/Replay.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/Driver.h"
#include "app/Game.h"
#include "army/Waves.h"
#include "content/ReplayContent.h"
#include "core/Match.h"
#include "platform/Device.h"
#include "platform/Http.h"
#include "platform/Input.h"
#include "platform/Prefs.h"
#include "platform/SocketIO.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace fs = std::filesystem;

namespace replay {

namespace {

constexpr const char* kExtension = ".replay";

// ---------------------------------------------------------------- the hash

// Numbers at 5 significant digits: builds that round the last digit of a float apart
// (optimised and sanitizer) give the same hash; a changed rule does not.
void canonical(const Json& v, std::string& out) {
  // Holds one formatted number; "%.5g" stays far below its 40 characters.
  char buf[40];
  if (v.is_object()) {
    out += '{';
    for (const auto& [k, member] : v.items()) {
      out += k;
      out += ':';
      canonical(member, out);
      out += ',';
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (const Json& e : v) {
      canonical(e, out);
      out += ',';
    }
    out += ']';
  } else if (v.is_number()) {
    // Integers take this path too, so 3 and 3.0 read alike, and large ones lose their tail:
    // 1234567 and 1234571 both become 1.2346e+06 and hash the same.
    double d = v.get<double>();
    if (d == 0) d = 0;  // -0 and 0 alike
    std::snprintf(buf, sizeof buf, "%.5g", d);
    out += buf;
  } else if (v.is_string()) {
    out += '"';
    // Not escaped: the text is only hashed and never parsed back.
    out += v.get<std::string>();
    out += '"';
  } else {
    // What is left, such as true, false and null, has one fixed spelling.
    out += v.dump();
  }
}

// The start value lets texts be chained: hashing "b" from the hash of "a" equals hashing "ab".
// Recorded hashes rest on both constants, so changing either makes existing files differ.
uint64_t fnv1a(std::string_view text, uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Returns exactly the last `digits` hex digits. The format pads short values but does not shorten
// long ones, so the return keeps the tail: 0x1234567890abcdef with 8 digits gives "90abcdef".
std::string hex(uint64_t v, int digits) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return std::string(buf + (std::strlen(buf) - static_cast<size_t>(digits)));
}

// ---------------------------------------------------------------- the folder

// Replays are named by a running number, so their names sort as they were made.
std::vector<fs::path> replaysIn(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code error;
  // With the error code a missing folder gives an empty loop instead of an exception, so callers
  // see "no replays".
  for (const auto& entry : fs::directory_iterator(dir, error))
    if (entry.is_regular_file(error) && entry.path().extension() == kExtension) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Reads the digits at the front of the name: "000042-wave.replay" gives 42, and a name without
// leading digits gives 0.
long numberOf(const fs::path& p) {
  const std::string stem = p.stem().string();
  long n = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Makes room for one more: at most kKeep - 1 stay, within the folder's bound.
void prune(const fs::path& dir) {
  std::vector<fs::path> files = replaysIn(dir);
  std::error_code error;
  uintmax_t total = 0;
  for (const fs::path& f : files) total += fs::file_size(f, error);
  size_t first = 0;
  // Deletes from the oldest on until both bounds hold. A full kMaxBytes is held back from the
  // folder's bound because the file about to be made may grow that large.
  while (first < files.size() && (files.size() - first >= kKeep || total > kFolderBytes - kMaxBytes)) {
    // The total is unsigned; the min keeps it from wrapping below zero.
    total -= std::min(total, fs::file_size(files[first], error));
    fs::remove(files[first], error);
    ++first;
  }
}

// Fixes the order of the "in" list: pointer at 0 and 1, then down, up and held for each button
// from 2, wheel at 8, second finger at 9 to 11. That leaves room for two buttons. frameFrom and
// the indexes in beforeFrame must follow the same order.
void snapshotInput(float out[kInputValues]) {
  const Input::Frame f = Input::frame();
  out[0] = f.pointer.x;
  out[1] = f.pointer.y;
  for (int b = 0; b < Input::kButtons; ++b) {
    out[2 + 3 * b] = f.down[b] ? 1.0f : 0.0f;
    out[3 + 3 * b] = f.up[b] ? 1.0f : 0.0f;
    out[4 + 3 * b] = f.held[b] ? 1.0f : 0.0f;
  }
  out[8] = f.wheel;
  out[9] = f.secondHeld ? 1.0f : 0.0f;
  out[10] = f.second.x;
  out[11] = f.second.y;
}

// Format 1 lines have no wheel and no second finger: neither turned nor down.
Input::Frame frameFrom(const Json& in) {
  // Starts at zero so that values a shorter list lacks read as "nothing pressed".
  float v[kInputValues] = {};
  for (size_t i = 0; i < in.size() && i < kInputValues; ++i) v[i] = in[i].is_number() ? in[i].get<float>() : 0;
  Input::Frame f;
  f.pointer = {v[0], v[1]};
  for (int b = 0; b < Input::kButtons; ++b) {
    f.down[b] = v[2 + 3 * b] != 0;
    f.up[b] = v[3 + 3 * b] != 0;
    f.held[b] = v[4 + 3 * b] != 0;
  }
  f.wheel = v[8];
  f.secondHeld = v[9] != 0;
  f.second = {v[10], v[11]};
  return f;
}

// Tells the lines the player applies before a step from the marks it handles after it. A new kind
// of mark must be added here, or it would be taken for a frame's input.
bool isFrameLine(const Json& line) {
  return !line.contains("h") && !line.contains("begin") && !line.contains("end") && !line.contains("cut");
}

}  // namespace

fs::path folder(const fs::path& dataDir) { return dataDir / "replays"; }

// The newest by name, that is by running number and not by file time; nothing when the folder is
// empty or missing.
std::optional<fs::path> last(const fs::path& dataDir) {
  std::vector<fs::path> files = replaysIn(folder(dataDir));
  if (files.empty()) return std::nullopt;
  return files.back();
}

// The state without what may differ between a recording and its playback, so that none of it
// counts as a difference. The camera is hashed from format 2 on; a format 1 file has to be
// compared without it.
Json hashedState(Game& game, int format) {
  Json state = stateSnapshot(game);
  state.erase("saving");
  if (format < 2) state.erase("camera");
  state.erase("netPhp");
  if (auto net = state.find("net"); net != state.end() && net->is_object()) {
    net->erase("netId");
    net->erase("connected");
  }
  return state;
}

// Makes one hash for the verdict and a short one for each section, so a mismatch can name the
// sections it lies in. The whole is chained over names and full texts, not over the shortened
// section hashes, and so depends on the order of the sections.
StateHash hashState(Game& game, int format) {
  StateHash out;
  const Json state = hashedState(game, format);
  uint64_t whole = fnv1a("");
  std::string text;
  for (const auto& [name, section] : state.items()) {
    text.clear();
    canonical(section, text);
    out.sections.emplace_back(name, hex(fnv1a(text), 8));
    whole = fnv1a(name, whole);
    whole = fnv1a(text, whole);
  }
  out.whole = hex(whole, 16);
  return out;
}

// ---------------------------------------------------------------- recording

Recorder::Recorder(Game& game) : game_(game) {
  line_.reserve(512);
  // The journal's first line, from which Player::launch rebuilds the session. Game makes the
  // recorder after opening the store and before the world exists, so the preferences here are
  // those the session starts with, and game.world() must not be used yet.
  Json header = Json::object();
  header["replay"] = "kestrune";
  header["format"] = kFormat;
  header["version"] = kGameVersion;
  const GameOptions& o = game.options();
  header["seed"] = o.seed;
  header["utc"] = Device::utcNow();
  header["test"] = o.test;
  header["language"] = o.language;
  header["accountUrl"] = o.accountUrl;
  header["gameServer"] = o.gameServer;
  header["screen"] = Json::array({Screen::width, Screen::height});
  header["replayButton"] = ReplayButton::available;
  header["prefs"] = prefsSnapshot(game.prefs());
  write(header);
  tape::listener = this;
}

Recorder::~Recorder() {
  // The listener may already be cleared by stop(), so it is taken back only when it is still this
  // recorder.
  if (tape::listener == this) tape::listener = nullptr;
  // A session that ends during a wave or a match ends its replay there, after the last
  // frame it played; only a crash leaves one without its end mark.
  end(std::max(0L, frame_ - 1));
}

void Recorder::write(const Json& line) {
  // Exact numbers (the game's float text keeps 7 digits; a clock needs all of them).
  std::string text = line.dump();
  text += '\n';
  writeText(text);
}

// Every line goes to the journal, and to the file as well while one is open. Since a file starts
// as a copy of the journal, the journal's bound limits the file too, apart from a closing "cut"
// line. The line that would pass the bound is dropped and recording ends for the session.
void Recorder::writeText(std::string_view text) {
  if (stopped_) return;
  if (journal_.size() + text.size() > kMaxBytes) {
    stop("the session's record reached its size bound");
    return;
  }
  journal_ += text;
  if (file_) {
    std::fwrite(text.data(), 1, text.size(), file_);
    fileBytes_ += text.size();
  }
}

void Recorder::stop(const std::string& why) {
  if (file_) {
    // Written straight to the file: through writeText the full journal would call stop() again
    // without end.
    const std::string text = Json{{"cut", why}, {"f", frame_}}.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!stopped_) std::cerr << "kestrune: replays of this session stop here: " << why << "\n";
  // Nothing sets this back, so later waves and matches of the session get no file. It is set after
  // the message, which therefore appears once.
  stopped_ = true;
  journal_.clear();
  journal_.shrink_to_fit();
  if (tape::listener == this) tape::listener = nullptr;
}

// The frame's line is printed straight into a buffer that keeps its room: most frames
// of a window have a pointer that moved, and they must not allocate for it.
void Recorder::beforeFrame(float dt) {
  if (stopped_) return;
  line_.clear();
  char buf[64];
  // Appends one value without allocating. snprintf returns the length it wanted, so the length is
  // capped at what the buffer holds. Nine significant digits restore a float exactly, and
  // seventeen a double.
  auto add = [this, &buf](const char* format, auto value) {
    const int n = std::snprintf(buf, sizeof buf, format, value);
    if (n > 0) line_.append(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
  };
  // Each part begins with a comma because afterFrame puts the opening and the frame number in
  // front. The time step is written only when it changes; the player keeps the last one.
  if (dt != lastDt_) {
    add(",\"dt\":%.9g", static_cast<double>(dt));
    lastDt_ = dt;
  }
  float in[kInputValues];
  snapshotInput(in);
  // Presses, releases and the wheel last one frame; the rest stays as the last frame left it.
  float expected[kInputValues];
  std::memcpy(expected, lastInput_, sizeof expected);
  // For a press, down and held are 1. If the next frame has down 0 and held 1, it matches this
  // expectation and needs no "in" list.
  for (int b = 0; b < Input::kButtons; ++b) expected[2 + 3 * b] = expected[3 + 3 * b] = 0;
  expected[8] = 0;
  // Bits on purpose: a -0 or a NaN is replayed as recorded.
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
  if (!hadInput_ || std::memcmp(in, expected, sizeof in) != 0) {
    line_ += ",\"in\":[";
    for (int i = 0; i < kInputValues; ++i) add(i ? ",%.9g" : "%.9g", static_cast<double>(in[i]));
    line_ += ']';
    // Updated only when a list is written, so it may still hold an old press as down; the zeroing
    // above keeps that from mattering.
    std::memcpy(lastInput_, in, sizeof in);
    hadInput_ = true;
  }
  const double utc = Device::utcNow();
  // The clock is written for the first frame and whenever it did not simply move on by the time
  // step. After 1000 s and a step of 0.5 s, 1000.5 writes nothing and 1003 is recorded.
  if (!expectedUtc_ || utc != *expectedUtc_) add(",\"u\":%.17g", utc);
  expectedUtc_ = utc + static_cast<double>(dt);
}

// Finishes a frame in a fixed order: its input line, a hash if due, then end and begin marks. The
// player relies on this, as it applies input lines before the step and reads the marks after it.
void Recorder::afterFrame() {
  if (stopped_) return;
  // A frame with nothing new gets no line; the player steps through the gap with the values it
  // has.
  if (!line_.empty() || !pending_.empty()) {
    char head[32];
    const int n = std::snprintf(head, sizeof head, "{\"f\":%ld", frame_);
    // Completes the line: for frame 7, the part ,"dt":0.0199999996 becomes
    // {"f":7,"dt":0.0199999996}.
    line_.insert(0, head, static_cast<size_t>(n));
    // What came in from the network and the keyboard: a few frames of a session.
    if (!pending_.empty()) {
      for (const auto& [k, v] : pending_.items()) {
        line_ += ",\"";
        line_ += k;
        line_ += "\":";
        line_ += v.dump();
      }
      pending_ = Json::object();
    }
    line_ += "}\n";
    writeText(line_);
  }
  World& world = game_.world();
  const long second = static_cast<long>(std::floor(world.time()));
  if (second != lastSecond_ && second >= nextHashSecond_) {
    // Hashes are taken even while no file is open: they go into the journal and so into the next
    // file begun.
    lastSecond_ = second;
    const auto started = std::chrono::steady_clock::now();
    const StateHash hash = hashState(game_);
    // A large fight makes the hash dear (bench/README.md): the next one then waits a
    // second for every budget's worth this one took (4 ms unless the options say otherwise).
    // The player checks at the frames the file names, whatever their spacing.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // At a budget of 4 ms, a hash that took 10 ms gives ceil(2.5) = 3, so the next comes three
    // game seconds later; one of 1 ms gives the minimum of one second.
    nextHashSecond_ = second + std::max(1L, static_cast<long>(std::ceil(ms / game_.options().replayHashBudgetMs)));
    Json sections = Json::object();
    for (const auto& [name, h] : hash.sections) sections[name] = h;
    write(Json{{"f", frame_}, {"t", world.time()}, {"h", hash.whole}, {"s", std::move(sections)}});
    // Pushes the file out up to this hash, so that a crash loses little of it.
    if (file_) std::fflush(file_);
  }
  const bool wave = Waves::W && (Waves::W->waveStart || Waves::W->waveEndSpawn);
  // A running match takes precedence over a wave.
  const std::string kind = Match::running() ? "match" : wave ? "wave" : "";
  if (kind != kind_) {
    // A direct change from wave to match closes one file and opens the next in the same frame.
    // kind_ is updated last because end() writes it into its mark.
    if (!kind_.empty()) end(frame_);
    if (!kind.empty()) begin(kind);
    kind_ = kind;
  }
  // Counted up last, so that every line of a frame carries the same number.
  ++frame_;
}

void Recorder::begin(const std::string& kind) {
  if (stopped_) return;
  const fs::path dir = folder(game_.options().dataDir);
  std::error_code error;
  fs::create_directories(dir, error);
  prune(dir);
  // Listed again after pruning. The new number follows the newest file left, so after 000007-wave
  // comes 000008-match, whatever older ones were deleted.
  std::vector<fs::path> files = replaysIn(dir);
  const long number = files.empty() ? 1 : numberOf(files.back()) + 1;
  char name[32];
  std::snprintf(name, sizeof name, "%06ld-", number);
  const fs::path path = dir / (name + kind + kExtension);
  file_ = std::fopen(path.string().c_str(), "wb");
  // Only this file is lost: the journal keeps growing, and the next wave or match tries again.
  if (!file_) {
    std::cerr << "kestrune: the replay " << path.string() << " cannot be written\n";
    return;
  }
  path_ = path;
  // Copied directly, since writeText would append the journal to itself. The begin mark below does
  // go through write(), so it stays in the journal for later files too.
  std::fwrite(journal_.data(), 1, journal_.size(), file_);
  fileBytes_ = journal_.size();
  write(Json{{"begin", kind}, {"f", frame_}});
  std::fflush(file_);
}

void Recorder::end(long frame) {
  // No file is open when begin() could not make one or stop() has closed it.
  if (!file_) return;
  write(Json{{"end", kind_}, {"f", frame}});
  std::fclose(file_);
  file_ = nullptr;
  ReplayButton::available = true;
}

// Held until afterFrame writes it into the line of the frame; Player::apply injects the events in
// the same order.
void Recorder::socketEvent(const std::string& name, const Json& data) {
  pending_["sio"].push_back(Json::array({name, data}));
}

// The request number is what pairs the answer with its held request during playback.
void Recorder::httpAnswer(uint64_t request, const HttpAnswer& answer) {
  pending_["http"].push_back(Json::array({request, answer.ok, answer.status, answer.body, answer.error}));
}

// Carries the clock of the moment, which the player sets before it changes the focus. Focus and
// typed text share one list, so their order to each other is kept.
void Recorder::focus(bool has) { pending_["ev"].push_back(Json::array({"focus", has, Device::utcNow()})); }

void Recorder::textTyped(const std::string& path, const std::string& text) {
  pending_["ev"].push_back(Json::array({"text", path, text}));
}

// ---------------------------------------------------------------- playing

Player::Player(const fs::path& file) : file_(file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + " cannot be read");
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      // The recorder ends every line with a newline, so a last line without one was cut off while
      // being written.
      lines_.push_back(text.substr(start));
      lastLineCut_ = true;
      break;
    }
    lines_.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  // A first line that does not parse leaves the header without its name, and the check below
  // refuses the file.
  try {
    if (!lines_.empty()) header_ = Json::parse(lines_[0]);
  } catch (const std::exception&) {
  }
  if (!header_.is_object() || header_.value("replay", "") != "kestrune")
    throw std::runtime_error(file.string() + " is not a Kestrune replay");
  const std::string version = header_.value("version", "");
  if (version != kGameVersion)
    throw std::runtime_error(file.string() + " was recorded by " + (version.empty() ? "another version" : version) +
                             " and cannot be played by " + kGameVersion);
  const Json format = header_.value("format", Json());
  if (!format.is_number_integer() || format.get<long>() < kOldestFormat || format.get<long>() > kFormat)
    throw std::runtime_error(file.string() + " is in replay format " + format.dump() + ", which " + kGameVersion +
                             " cannot play (it plays formats " + std::to_string(kOldestFormat) + " to " +
                             std::to_string(kFormat) + ")");
  format_ = format.get<int>();
  // Gives the frame number of a line, or false for one that is broken or has none; it does not let
  // a parse error out.
  auto frameOf = [](const std::string& text, long& out) {
    try {
      const Json line = Json::parse(text);
      if (!line.is_object() || !line.contains("f") || !line["f"].is_number_integer()) return false;
      out = line["f"].get<long>();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  for (size_t i = lines_.size(); i-- > 1;)
    if (long f = 0; frameOf(lines_[i], f)) {
      recordedFrames_ = f + 1;
      break;
    }
  for (size_t i = 1; i < lines_.size(); ++i)
    if (long f = 0; lines_[i].starts_with("{\"begin\"") && frameOf(lines_[i], f)) {
      recordedBegin_ = f;
      break;
    }
}

Player::~Player() {
  // The game goes first: its store lies in the folder removed below, and it may still write there
  // as it ends.
  game_.reset();
  tape::playback = false;
  if (!dataDir_.empty()) {
    std::error_code ignored;
    fs::remove_all(dataDir_, ignored);
  }
}

void Player::launch(const std::function<void(Game&)>& afterLaunch) {
  std::string pattern = (fs::temp_directory_path() / "kestrune-replay-XXXXXX").string();
  // mkdtemp puts the real name in place of the X's in the string itself, which is why the pattern
  // is copied only afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the replay");
  dataDir_ = pattern;
  {
    // The block closes this store before the game opens the same file.
    Prefs store(dataDir_ / "prefs.sqlite");
    if (!store.ok()) throw std::runtime_error("the replay's store cannot be made: " + store.lastError());
    const Json& prefs = header_["prefs"];
    if (prefs.is_object())
      for (const auto& [key, value] : prefs.items()) {
        if (value.is_number_integer()) store.setInt(key, value.get<int>());
        else if (value.is_string()) store.setString(key, value.get<std::string>());
      }
  }
  const Json& screen = header_["screen"];
  if (screen.is_array() && screen.size() == 2 && screen[0].is_number_integer() && screen[1].is_number_integer()) {
    Screen::width = screen[0].get<int>();
    Screen::height = screen[1].get<int>();
  }
  GameOptions o;
  o.dataDir = dataDir_;
  o.test = header_.value("test", false);
  o.language = header_.value("language", "English");
  o.seed = header_.value("seed", uint64_t{1});
  if (header_.contains("utc") && header_["utc"].is_number()) o.clock = header_["utc"].get<double>();
  o.accountUrl = header_.value("accountUrl", "");
  o.gameServer = header_.value("gameServer", "");
  Input::reset();
  ReplayButton::available = header_.value("replayButton", false);
  // Must be set before the game is made: its constructor would otherwise replace the recorded
  // button value with what it finds in the empty folder.
  tape::playback = true;
  game_ = std::make_unique<Game>(o);
  // The first frame is played here, so afterLaunch sees a world that has been stepped once, and is
  // not called when no frame could be played.
  if (stepFrame() && afterLaunch) afterLaunch(*game_);
}

bool Player::nextLine(Json& out) {
  if (next_ >= lines_.size()) return false;
  const size_t index = next_;
  const std::string& text = lines_[index];
  Json line;
  try {
    line = Json::parse(text);
  } catch (const std::exception&) {
  }
  // Only the wording depends on this: a last line without its newline is still used if it parses.
  const bool cut = lastLineCut_ && index + 1 == lines_.size();
  // Frame numbers may repeat but not go back. A line that breaks this ends the playback, as
  // everything after it would rest on a wrong state.
  if (!line.is_object() || !line.contains("f") || !line["f"].is_number_integer() ||
      line["f"].get<long>() < lastFrame_) {
    outcome_.stop = (cut ? "the replay is cut short in line " : "the replay is damaged at line ") +
                    std::to_string(index + 1) + "; played to frame " + std::to_string(frame_);
    next_ = lines_.size();
    return false;
  }
  lastFrame_ = line["f"].get<long>();
  ++next_;
  out = std::move(line);
  return true;
}

// Puts the recorded input of one frame in place before its step. Parts a line lacks leave things
// as they are, and entries of an unexpected form are skipped.
void Player::apply(const Json& line) {
  World& world = game_->world();
  if (auto dt = line.find("dt"); dt != line.end() && dt->is_number()) dt_ = dt->get<float>();
  if (auto ev = line.find("ev"); ev != line.end() && ev->is_array())
    for (const Json& e : *ev) {
      if (!e.is_array() || e.empty() || !e[0].is_string()) continue;
      const std::string what = e[0].get<std::string>();
      if (what == "focus" && e.size() == 3 && e[1].is_boolean() && e[2].is_number()) {
        Device::setClock(e[2].get<double>());
        world.setFocus(e[1].get<bool>());
      } else if (what == "text" && e.size() == 3 && e[1].is_string() && e[2].is_string()) {
        GameObject* obj = world.find(e[1].get<std::string>());
        if (InputField* field = obj ? obj->getComponent<InputField>() : nullptr)
          field->setText(e[2].get<std::string>());
      }
    }
  if (auto in = line.find("in");
      in != line.end() && in->is_array() && (in->size() == kInputValues || in->size() == kInputValuesFormat1))
    Input::setFrame(frameFrom(*in));
  // Comes after the events because a focus entry sets the clock to its own moment; the frame's
  // clock has to win.
  if (auto u = line.find("u"); u != line.end() && u->is_number()) Device::setClock(u->get<double>());
  if (auto sio = line.find("sio"); sio != line.end() && sio->is_array()) {
    GameObject* holder = world.find("SocketIO");
    SocketIO* socket = holder ? holder->getComponent<SocketIO>() : nullptr;
    for (const Json& e : *sio)
      if (socket && e.is_array() && e.size() == 2 && e[0].is_string())
        socket->client().inject(e[0].get<std::string>(), e[1]);
  }
  if (auto http = line.find("http"); http != line.end() && http->is_array())
    if (HttpClient* client = HttpClient::current())
      for (const Json& e : *http) {
        if (!e.is_array() || e.size() != 5 || !e[0].is_number_unsigned()) continue;
        HttpAnswer answer;
        answer.ok = e[1].is_boolean() && e[1].get<bool>();
        answer.status = e[2].is_number_integer() ? e[2].get<long>() : 0;
        answer.body = e[3].is_string() ? e[3].get<std::string>() : "";
        answer.error = e[4].is_string() ? e[4].get<std::string>() : "";
        client->answerHeld(e[0].get<uint64_t>(), answer);
      }
}

// Plays one frame: its input lines, the step, then its marks. Returns false once no line is left,
// so frames are played only as far as the file still has lines.
bool Player::stepFrame() {
  if (done_ || !game_) return false;
  // Keeps one line read ahead. A line for a later frame waits in ahead_: with lines for frames 1
  // and 5, frames 2 to 4 are stepped without input lines.
  auto take = [this]() -> bool {
    if (ahead_) return true;
    Json line;
    if (!nextLine(line)) return false;
    ahead_ = std::move(line);
    return true;
  };
  if (!take()) {
    done_ = true;
    if (outcome_.stop.empty() && !outcome_.whole)
      outcome_.stop =
          "the replay stops at frame " + std::to_string(frame_) + " without its end mark: the recording was cut short";
    return false;
  }
  while (take() && (*ahead_)["f"].get<long>() == frame_ && isFrameLine(*ahead_)) {
    apply(*ahead_);
    ahead_.reset();
  }
  game_->step(dt_);
  // Takes every remaining line of this frame, known or not, so the line ahead never falls behind
  // frame_.
  while (take() && (*ahead_)["f"].get<long>() == frame_) {
    const Json& line = *ahead_;
    if (line.contains("h")) {
      // Hashed by the rules of the file's format, as the recording was.
      const StateHash hash = hashState(*game_, format_);
      const std::string recorded = line["h"].is_string() ? line["h"].get<std::string>() : "";
      ++outcome_.hashes;
      const bool same = recorded == hash.whole;
      Json report{{"frame", frame_}, {"time", game_->world().time()}, {"hash", hash.whole}, {"same", same}};
      if (!same) {
        Difference d{frame_, game_->world().time(), {}};
        const Json& sections = line["s"];
        for (const auto& [name, h] : hash.sections)
          if (!sections.is_object() || sections.value(name, "") != h) d.sections.push_back(name);
        // The loop above finds sections that differ or are new here; this one adds those only the
        // recording has.
        if (sections.is_object())
          for (const auto& [name, h] : sections.items())
            if (std::none_of(hash.sections.begin(), hash.sections.end(),
                             [&key = name](const auto& s) { return s.first == key; }))
              d.sections.push_back(name);
        report["recorded"] = recorded;
        report["sections"] = d.sections;
        if (!outcome_.first) outcome_.first = d;
      }
      if (onHash) onHash(report);
    } else if (line.contains("begin")) {
      beginFrame_ = frame_;
    } else if (line.contains("end")) {
      outcome_.whole = true;
      // Recorder::end sets the same flag after the same frame, so the following frames see the
      // value they had when recorded.
      ReplayButton::available = true;
    } else if (line.contains("cut")) {
      outcome_.stop = "the recording stopped at frame " + std::to_string(frame_) + ": " +
                      (line["cut"].is_string() ? line["cut"].get<std::string>() : std::string("cut"));
    }
    ahead_.reset();
  }
  ++frame_;
  outcome_.frames = frame_;
  return true;
}

// Returns 0 when all hashes agree and the replay is whole, 1 for a difference, 2 when an exception
// ends it, such as for a refused file, and 3 when the hashes agree but the replay is incomplete. A
// difference outranks an incomplete replay.
int playHeadless(const fs::path& file, std::ostream& out, std::ostream& err) {
  try {
    Player player(file);
    // Set before launch(), which already plays the first frame and may report a hash.
    player.onHash = [&out](const Json& report) { out << writeJson(report) << '\n'; };
    player.launch();
    while (player.stepFrame()) {
    }
    const Outcome& o = player.outcome();
    Json summary{{"replay", file.string()}, {"frames", o.frames}, {"hashes", o.hashes}, {"same", !o.first}};
    if (o.first)
      summary["firstDifference"] =
          Json{{"frame", o.first->frame}, {"time", o.first->time}, {"sections", o.first->sections}};
    summary["whole"] = o.whole && o.stop.empty();
    if (!o.stop.empty()) summary["stop"] = o.stop;
    out << writeJson(summary) << '\n' << std::flush;
    if (o.first)
      err << "kestrune: the replay differs first at frame " << o.first->frame << " in "
          << (o.first->sections.empty() ? std::string("the state") : o.first->sections.front()) << "\n";
    if (!o.stop.empty()) err << "kestrune: " << o.stop << "\n";
    if (o.first) return 1;
    return o.stop.empty() && o.whole ? 0 : 3;
  } catch (const std::exception& e) {
    err << "kestrune: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace replay
