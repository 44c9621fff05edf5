/*
 * Turns tagged text into coloured pieces placed on lines, in two stages. splitRichText cuts the
 * string into runs of one colour, keeping the enclosing colours on a small stack. layoutRichText
 * then feeds the runs character by character to a LineBuilder, which gathers spaces and words,
 * measures them and wraps before a word that does not fit. Runs and pieces are views into the
 * original string, so that string must outlive them both.
 */
#include "render/RichText.h"

#include <array>
#include <cctype>

namespace {

struct NamedColor {
  std::string_view name;
  Color color;
};

// The colour names rich text understands, with the values players know from the
// engines such text comes from.
constexpr std::array kNamedColors = {
    NamedColor{"aqua", {0, 1, 1, 1}},
    NamedColor{"black", {0, 0, 0, 1}},
    NamedColor{"blue", {0, 0, 1, 1}},
    NamedColor{"brown", {0.65f, 0.16f, 0.16f, 1}},
    NamedColor{"cyan", {0, 1, 1, 1}},
    NamedColor{"darkblue", {0, 0, 0.63f, 1}},
    NamedColor{"fuchsia", {1, 0, 1, 1}},
    NamedColor{"green", {0, 0.5f, 0, 1}},
    NamedColor{"grey", {0.5f, 0.5f, 0.5f, 1}},
    NamedColor{"gray", {0.5f, 0.5f, 0.5f, 1}},
    NamedColor{"lightblue", {0.68f, 0.85f, 0.9f, 1}},
    NamedColor{"lime", {0, 1, 0, 1}},
    NamedColor{"magenta", {1, 0, 1, 1}},
    NamedColor{"maroon", {0.5f, 0, 0, 1}},
    NamedColor{"navy", {0, 0, 0.5f, 1}},
    NamedColor{"olive", {0.5f, 0.5f, 0, 1}},
    NamedColor{"orange", {1, 0.65f, 0, 1}},
    NamedColor{"purple", {0.5f, 0, 0.5f, 1}},
    NamedColor{"red", {1, 0, 0, 1}},
    NamedColor{"silver", {0.75f, 0.75f, 0.75f, 1}},
    NamedColor{"teal", {0, 0.5f, 0.5f, 1}},
    NamedColor{"white", {1, 1, 1, 1}},
    NamedColor{"yellow", {1, 0.92f, 0.016f, 1}},
};

// Tags match only in this exact lower case; the colour names inside them match in either case.
constexpr std::string_view kOpen = "<color=";
constexpr std::string_view kClose = "</color>";

// The casts matter: std::tolower is undefined for negative values, which a plain char can hold.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes `out` only once every digit has been read, so a bad one leaves it untouched. Six digits
// keep alpha at 1: "ff8000" gives 1, 128/255, 0, 1.
bool parseHexColor(std::string_view hex, Color& out) {
  if (hex.size() != 6 && hex.size() != 8) return false;
  float channels[4] = {1, 1, 1, 1};
  for (size_t c = 0; c < hex.size() / 2; ++c) {
    int hi = hexDigit(hex[2 * c]), lo = hexDigit(hex[2 * c + 1]);
    if (hi < 0 || lo < 0) return false;
    channels[c] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  out = {channels[0], channels[1], channels[2], channels[3]};
  return true;
}

std::string_view unquoted(std::string_view s) {
  // The length check keeps a lone quote mark from counting as both ends.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

bool parseTagColor(std::string_view name, Color& out) {
  name = unquoted(name);
  if (!name.empty() && name.front() == '#') return parseHexColor(name.substr(1), out);
  for (const NamedColor& named : kNamedColors)
    if (equalsIgnoringCase(named.name, name)) {
      out = named.color;
      return true;
    }
  return false;
}

// Text from runStart up to i is waiting to become a run. For "a<color=red>b</color>c" the runs are
// a in base, b in red and c in base.
void splitRichText(std::string_view text, Color base, std::vector<TextRun>& out) {
  out.clear();
  // Tags nest rarely and shallowly; deeper nesting than this keeps the innermost colour.
  constexpr size_t kMaxDepth = 16;
  std::array<Color, kMaxDepth> stack{};
  size_t depth = 0;
  Color current = base;
  size_t runStart = 0;
  // Call this before `current` changes, since the waiting text takes the old colour. Empty runs
  // are skipped.
  auto emit = [&](size_t end) {
    if (end > runStart) out.push_back({text.substr(runStart, end - runStart), current});
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (text.substr(i, kClose.size()) == kClose) {
      // Dropped also when nothing is open, as the UI model's plain text drops it.
      emit(i);
      if (depth > 0) current = stack[--depth];
      i += kClose.size();
      runStart = i;
      continue;
    }
    if (text.substr(i, kOpen.size()) == kOpen) {
      // Stopping at either bracket finds unfinished tags: in "<color=<color=red>x" the first
      // "<color=" stays as text and the scan goes on to the second. An empty name is left as text
      // too.
      size_t end = text.find_first_of("<>", i + kOpen.size());
      if (end != std::string_view::npos && text[end] == '>' && end > i + kOpen.size()) {
        emit(i);
        // Starts from the enclosing colour, which an unknown name leaves in place. A known colour
        // has its alpha multiplied by the base's, so half-transparent text stays so inside tags.
        Color tag = current;
        // An unknown colour still counts as a tag (the plain text drops it): keep the colour.
        if (parseTagColor(text.substr(i + kOpen.size(), end - i - kOpen.size()), tag)) tag.a *= base.a;
        if (depth < kMaxDepth) stack[depth++] = current;
        current = tag;
        i = end + 1;
        runStart = i;
        continue;
      }
    }
    ++i;
  }
  emit(text.size());
}

namespace {

struct Segment {
  const TextRun* run;
  std::string_view text;
  float width;
};

// Holds back the current word and the spaces before it until the word ends, for only then is it
// known whether they fit. A word may span several runs, and wraps as a whole even when its colour
// changes midway.
class LineBuilder {
 public:
  LineBuilder(float maxWidth, const MeasureText& measure, TextLayout& out)
      : maxWidth_(maxWidth), measure_(measure), out_(out) {
    word_.clear();
    spaces_.clear();
  }

  // Acts only where spaces and words meet, and at line breaks. In "ab cd" the space closes and
  // places "ab", the c closes the space, and "cd" waits for endRun and finish.
  void addChar(const TextRun& run, size_t index) {
    const char c = run.text[index];
    if (c == '\n') {
      closeSegment(run, index);
      flushWord();
      spaces_.clear();  // spaces before a line break take no room
      endLine();
      segStart_ = index + 1;
      inWord_ = false;
      return;
    }
    const bool space = c == ' ' || c == '\t';
    if (space && inWord_) {
      // closeSegment picks its list by inWord_, so it must run before the flag changes below.
      closeSegment(run, index);
      flushWord();
      segStart_ = index;
    } else if (!space && !inWord_) {
      closeSegment(run, index);
      segStart_ = index;
    }
    inWord_ = !space;
  }

  // Only the slice start is reset; inWord_ carries over, which lets a word continue into the next
  // run.
  void beginRun() { segStart_ = 0; }
  void endRun(const TextRun& run) { closeSegment(run, run.text.size()); }

  // Spaces after the last word are never placed. Empty text still gives one line, of width 0.
  void finish() {
    flushWord();
    endLine();
  }

 private:
  // The text since segStart_ joins the word or the spaces before it.
  void closeSegment(const TextRun& run, size_t end) {
    if (end <= segStart_) return;
    std::string_view piece = run.text.substr(segStart_, end - segStart_);
    (inWord_ ? word_ : spaces_).push_back({&run, piece, measure_(piece)});
    segStart_ = end;
  }

  void flushWord() {
    if (word_.empty()) return;
    float spaceWidth = 0, wordWidth = 0;
    for (const Segment& s : spaces_) spaceWidth += s.width;
    for (const Segment& s : word_) wordWidth += s.width;
    // With a maxWidth of 100, x_ at 70, a space of 5 and a word of 30, the sum of 105 wraps the
    // word. Without lineHasWord_, a word wider than the limit would leave an empty line before it.
    if (maxWidth_ > 0 && lineHasWord_ && x_ + spaceWidth + wordWidth > maxWidth_) {
      endLine();
      spaces_.clear();  // no spaces at the start of a wrapped line
    }
    for (const Segment& s : spaces_) place(s);
    for (const Segment& s : word_) place(s);
    spaces_.clear();
    word_.clear();
    lineHasWord_ = true;
  }

  void place(const Segment& s) {
    // Comes before any piece is added, because a new line records the current piece count as its
    // firstPiece.
    TextLine& line = currentLine();
    if (line.pieceCount > 0) {
      TextPiece& last = out_.pieces.back();
      // Contiguous text of one run stays one piece: fewer draws, kerning kept.
      if (last.color == s.run->color && last.text.data() + last.text.size() == s.text.data()) {
        last.text = std::string_view(last.text.data(), last.text.size() + s.text.size());
        x_ += s.width;
        last.width = x_ - last.x;
        return;
      }
    }
    out_.pieces.push_back({s.text, s.run->color, x_, s.width});
    ++line.pieceCount;
    x_ += s.width;
  }

  TextLine& currentLine() {
    if (!open_) {
      out_.lines.push_back({out_.pieces.size(), 0, 0});
      open_ = true;
    }
    return out_.lines.back();
  }

  void endLine() {
    // Going through currentLine creates the line if nothing was placed on it, so a blank line
    // between two breaks is kept.
    currentLine().width = x_;
    open_ = false;
    lineHasWord_ = false;
    x_ = 0;
  }

  float maxWidth_;
  const MeasureText& measure_;
  TextLayout& out_;
  // Scratch kept between calls: laying out a frame's texts allocates nothing once warm.
  static inline thread_local std::vector<Segment> word_;
  // Both lists are shared by all builders on a thread, so only one may be at work there at a time.
  static inline thread_local std::vector<Segment> spaces_;
  // Index into the current run, not into the whole text.
  size_t segStart_ = 0;
  float x_ = 0;
  bool inWord_ = false;
  bool lineHasWord_ = false;
  bool open_ = false;
};

}  // namespace

void layoutRichText(const std::vector<TextRun>& runs, float maxWidth, const MeasureText& measure, TextLayout& out) {
  out.clear();
  LineBuilder builder(maxWidth, measure, out);
  for (const TextRun& run : runs) {
    builder.beginRun();
    for (size_t i = 0; i < run.text.size(); ++i) builder.addChar(run, i);
    builder.endRun(run);
  }
  builder.finish();
}
