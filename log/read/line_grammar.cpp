#include "read/line_grammar.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "numbers.h"

const char ReportHeading[] = "MOUSE MOVEMENT    POINTER MOVEMENT  FREQUENCY  EnPtPr \r\n";
static_assert(sizeof(ReportHeading) - 1 == 56, "the heading is 56 bytes");

namespace {

// Where the fields of a report line start, and how wide they are.
const size_t MouseColumnWidth = 18;
const size_t PointerColumnStart = 18;
const size_t PointerColumnWidth = 17;
const size_t RateStart = 35;
const size_t RateWidth = 11;
const size_t AccelerationStart = 46;
const size_t LevelStart = 50;
const size_t LevelWidth = 5;

constexpr std::string_view LineEnd = "     \r\n";
constexpr std::string_view RateLead = " ~ ";
constexpr std::string_view RateTail = " Hz    ";
constexpr std::string_view AccelerationOn = " ON ";
constexpr std::string_view AccelerationOff = " Off ";
constexpr std::string_view LevelLead = " (";
constexpr std::string_view LevelTail = ") ";
constexpr std::string_view MovementSeparator = " x ";

// The three line lengths, line end included.
const size_t LineWithOn = 57;
const size_t LineWithOff = 58;
const size_t LineWithLevel = 62;
static_assert(AccelerationStart + 4 + LineEnd.size() == LineWithOn, "ON line");
static_assert(AccelerationStart + 5 + LineEnd.size() == LineWithOff, "Off line");
static_assert(LevelStart + LevelWidth + LineEnd.size() == LineWithLevel, "ON (n) line");

bool Fail(std::string* fault, std::string message) {
  *fault = std::move(message);
  return false;
}

bool CanTakeAnotherDigit(uint64_t magnitude, bool negative) {
  if (magnitude == 0) return false;  // "0" is never followed by a digit
  return magnitude * 10 <= (negative ? 2147483648u : 2147483647u);
}

// Reads a number as the program writes it (an optional minus, digits, no
// leading zero) from field[at]; *end gets where it ends.
// what: the number's name, in two parts so that no text is built unless the
// line is at fault.
bool ReadNumber(std::string_view field, size_t at, const char* whatLead, const char* whatName,
                FieldNumber* number, size_t* end, std::string* fault) {
  auto what = [&] { return std::string(whatLead) + whatName; };
  size_t i = at;
  bool negative = i < field.size() && field[i] == '-';
  if (negative) ++i;
  size_t digits = i;
  uint64_t magnitude = 0;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
    magnitude = magnitude * 10 + (uint64_t)(field[i] - '0');
    if (magnitude > 2147483648u) break;
    ++i;
  }
  if (i == digits) {
    return Fail(fault, "no number where the " + what() + " should be: " + Shown(field.substr(at)) +
                           " at byte " + std::to_string(at + 1) + " of the field " + Shown(field));
  }
  if (magnitude > (negative ? 2147483648u : 2147483647u)) {
    return Fail(fault, "the " + what() + " in " + Shown(field) + " is beyond 32 bits");
  }
  if (field[digits] == '0' && i - digits > 1) {
    return Fail(fault, "the " + what() + " in " + Shown(field) + " has a leading zero");
  }
  if (negative && magnitude == 0) {
    return Fail(fault, "the " + what() + " in " + Shown(field) + " is -0");
  }
  number->Value = (int32_t)(negative ? -(int64_t)magnitude : (int64_t)magnitude);
  number->Cut = i == field.size() && CanTakeAnotherDigit(magnitude, negative);
  *end = i;
  return true;
}

// "lX x lY" or "dx x dy", left-aligned in its width and filled with blanks.
bool ReadMovementColumn(std::string_view field, const char* column, FieldNumber* first,
                        FieldNumber* second, std::string* fault) {
  size_t at = 0;
  if (!ReadNumber(field, 0, "first number of the ", column, first, &at, fault)) return false;
  if (field.substr(at, MovementSeparator.size()) != MovementSeparator) {
    return Fail(fault, "the " + std::string(column) + " " + Shown(field) +
                           " has no \" x \" after its first number");
  }
  if (!ReadNumber(field, at + MovementSeparator.size(), "second number of the ", column, second,
                  &at, fault)) {
    return false;
  }
  if (field.find_first_not_of(' ', at) != std::string_view::npos) {
    return Fail(fault, "the " + std::string(column) + " " + Shown(field) +
                           " holds more than two numbers and the blanks that fill it");
  }
  return true;
}

// " ~ " rate " Hz    ", cut to 11 bytes: from seven digits on, the cut takes
// " Hz" and then digits.
bool ReadRate(std::string_view field, FieldNumber* rate, std::string* fault) {
  if (field.substr(0, RateLead.size()) != RateLead) {
    return Fail(fault, "the rate field " + Shown(field) + " does not start with \" ~ \"");
  }
  size_t at = 0;
  if (!ReadNumber(field, RateLead.size(), "", "report rate", rate, &at, fault)) return false;
  if (field.substr(at) != RateTail.substr(0, field.size() - at)) {
    return Fail(fault,
                "the rate field " + Shown(field) + " does not go on with \" Hz\" and blanks");
  }
  return true;
}

// " (" level ") ", cut to 5 bytes: a three-digit level loses its ")".
bool ReadLevel(std::string_view field, FieldNumber* level, std::string* fault) {
  if (field.substr(0, LevelLead.size()) != LevelLead || (field.size() > 2 && field[2] == '-')) {
    return Fail(fault,
                "the acceleration level " + Shown(field) + " is not \" (\" and a level above 1");
  }
  size_t at = 0;
  if (!ReadNumber(field, LevelLead.size(), "", "acceleration level", level, &at, fault)) {
    return false;
  }
  if (field.substr(at) != LevelTail.substr(0, field.size() - at)) {
    return Fail(fault, "the acceleration level " + Shown(field) + " does not close with \")\"");
  }
  if (!level->Cut && level->Value <= 1) {
    return Fail(fault, "the acceleration level " + Shown(field) +
                           " is shown only above 1; 1 is \" ON \" alone");
  }
  return true;
}

inline bool IsDigit(char c) { return (unsigned)(c - '0') < 10; }

// "-?digits" at at, up to nine digits and followed by stop; no leading zero,
// no -0. Returns where stop stands, or nullptr.
const char* CommonNumber(const char* at, const char* end, char stop, int32_t* value) {
  bool negative = *at == '-';
  if (negative) ++at;
  const char* digits = at;
  uint32_t magnitude = 0;
  while (at < end && IsDigit(*at)) {
    magnitude = magnitude * 10 + (uint32_t)(*at - '0');
    ++at;
  }
  size_t count = (size_t)(at - digits);
  if (count == 0 || count > 9 || at == end || *at != stop) return nullptr;
  if (*digits == '0' && (count > 1 || negative)) return nullptr;
  *value = negative ? -(int32_t)magnitude : (int32_t)magnitude;
  return at;
}

// Eight bytes at at, as one word: compared whole, not byte by byte.
inline uint64_t Word(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether from at to end there are blanks alone: a word at a time, the last
// word overlapping the one before.
bool AllBlank(const char* at, const char* end) {
  static const char blanks[] = "        ";
  if (end - at < 8) {
    while (at < end) {
      if (*at++ != ' ') return false;
    }
    return true;
  }
  const uint64_t eight = Word(blanks);
  for (; end - at > 8; at += 8) {
    if (Word(at) != eight) return false;
  }
  return Word(end - 8) == eight;
}

bool CommonMovement(const char* field, size_t width, FieldNumber* first, FieldNumber* second) {
  const char* end = field + width;
  const char* at = CommonNumber(field, end, ' ', &first->Value);
  if (at == nullptr || end - at < 4 || at[1] != 'x' || at[2] != ' ') return false;
  at = CommonNumber(at + 3, end, ' ', &second->Value);
  return at != nullptr && AllBlank(at, end);
}

// Whether a field cut short at the end of text reads once completed in one
// of the ways given: the cut may fall anywhere in it.
template <typename Read>
bool CompletesField(std::string_view cut, std::initializer_list<std::string_view> endings,
                    Read read) {
  for (std::string_view ending : endings) {
    if (read(std::string(cut) + std::string(ending))) return true;
  }
  return false;
}

// A field that text holds whole reads as in a whole line; the one it cuts
// must read once completed.
template <typename Read>
bool FieldStarts(std::string_view text, size_t start, size_t width,
                 std::initializer_list<std::string_view> endings, Read read) {
  std::string_view field = text.substr(start, width);
  if (field.size() < width) return CompletesField(field, endings, read);
  return read(field);
}

// What a line must be before its fields are read: neither a heading nor the
// program's message, a report line's length, five blanks and CR LF at its end.
bool CheckLineShape(std::string_view line, std::string* fault) {
  if (line.size() >= 2 && line[line.size() - 2] != '\r') {
    return Fail(fault,
                "the line ends in LF without CR: was the file converted to other line ends?");
  }
  if (line == std::string_view(ReportHeading)) {
    return Fail(fault, "a second heading: the file holds more than one run (appended with >>?)");
  }
  if (line.substr(0, FatalLead.size()) == FatalLead) {
    return Fail(fault, "the message " + Shown(line) +
                           " goes on with a line end; the program writes nothing after it");
  }
  if (line.size() != LineWithOn && line.size() != LineWithOff && line.size() != LineWithLevel) {
    return Fail(fault, "a report line has 57, 58 or 62 bytes with its CR LF, this one " +
                           std::to_string(line.size()) + ": " + Shown(line));
  }
  if (line.substr(line.size() - LineEnd.size()) != LineEnd) {
    return Fail(fault, "the line does not end in five blanks and CR LF: " + Shown(line));
  }
  return true;
}

bool ReadsAsWholeLine(std::string_view line) {
  ReportLine report;
  std::string fault;
  return ReadCommonLine(line, &report) || ReadLine(line, &report, &fault);
}

}  // namespace

std::string Shown(std::string_view bytes) {
  const size_t Longest = 70;
  std::string shown = "\"";
  for (size_t i = 0; i < bytes.size() && i < Longest; ++i) {
    unsigned char c = (unsigned char)bytes[i];
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '"' || c == '\\') {
      shown += '\\';
      shown += (char)c;
    } else if (c >= 32 && c < 127) {
      shown += (char)c;
    } else {
      const char hex[] = "0123456789abcdef";
      shown += "\\x";
      shown += hex[c >> 4];
      shown += hex[c & 15];
    }
  }
  shown += bytes.size() > Longest ? "\"..." : "\"";
  return shown;
}

bool ReadLine(std::string_view line, ReportLine* report, std::string* fault) {
  if (!CheckLineShape(line, fault)) return false;
  *report = ReportLine();
  if (!ReadMovementColumn(line.substr(0, MouseColumnWidth), "mouse column", &report->RawX,
                          &report->RawY, fault) ||
      !ReadMovementColumn(line.substr(PointerColumnStart, PointerColumnWidth), "pointer column",
                          &report->PointerX, &report->PointerY, fault) ||
      !ReadRate(line.substr(RateStart, RateWidth), &report->RateHz, fault)) {
    return false;
  }

  std::string_view acceleration =
      line.substr(AccelerationStart, line.size() - LineEnd.size() - AccelerationStart);
  if (line.size() == LineWithOff) {
    if (acceleration != AccelerationOff) {
      return Fail(fault,
                  "a 58-byte line has \" Off \" from byte 47, this one " + Shown(acceleration));
    }
    return true;
  }
  if (acceleration.substr(0, AccelerationOn.size()) != AccelerationOn) {
    return Fail(fault, "a " + std::to_string(line.size()) +
                           "-byte line has \" ON \" from byte 47, this one " + Shown(acceleration));
  }
  report->AccelerationOn = true;
  report->AccelerationLevel.Value = 1;
  if (line.size() == LineWithLevel) {
    return ReadLevel(line.substr(LevelStart, LevelWidth), &report->AccelerationLevel, fault);
  }
  return true;
}

bool ReadCommonLine(std::string_view line, ReportLine* report) {
  size_t size = line.size();
  if (size != LineWithOn && size != LineWithOff && size != LineWithLevel) return false;
  const char* text = line.data();
  const char* end = text + size;
  if (std::memcmp(end - LineEnd.size(), LineEnd.data(), LineEnd.size()) != 0) return false;
  if (!CommonMovement(text, MouseColumnWidth, &report->RawX, &report->RawY) ||
      !CommonMovement(text + PointerColumnStart, PointerColumnWidth, &report->PointerX,
                      &report->PointerY)) {
    return false;
  }
  const char* rate = text + RateStart;
  const char* rateEnd = rate + RateWidth;
  if (rate[0] != ' ' || rate[1] != '~' || rate[2] != ' ') return false;
  const char* at = CommonNumber(rate + 3, rateEnd, ' ', &report->RateHz.Value);
  if (at == nullptr) return false;
  // The rest of the field is the start of " Hz" and blanks, at most 7 bytes
  // (the number has a digit): a word from at (the line goes on past the
  // field), its bytes beyond the field masked off.
  static const unsigned char mask[16] = {255, 255, 255, 255, 255, 255, 255, 255};
  static constexpr char tail[8] = {' ', 'H', 'z', ' ', ' ', ' ', ' ', ' '};
  static_assert(RateTail.size() == 7 && RateTail == std::string_view(tail, 7), "the rate's tail");
  const uint64_t rest = Word((const char*)mask + 8 - (rateEnd - at));
  if (((Word(at) ^ Word(tail)) & rest) != 0) return false;
  const char* acceleration = text + AccelerationStart;
  if (size == LineWithOff) {
    return std::memcmp(acceleration, AccelerationOff.data(), AccelerationOff.size()) == 0;
  }
  if (std::memcmp(acceleration, AccelerationOn.data(), AccelerationOn.size()) != 0) return false;
  report->AccelerationOn = true;
  report->AccelerationLevel.Value = 1;
  if (size == LineWithOn) return true;
  // " (n) " or " (nn)": the level, above 1.
  const char* level = text + LevelStart;
  if (level[0] != ' ' || level[1] != '(' || !IsDigit(level[2]) || level[2] == '0') return false;
  int32_t value = level[2] - '0';
  if (IsDigit(level[3])) {
    value = value * 10 + (level[3] - '0');
    if (level[4] != ')') return false;
  } else if (level[3] != ')' || level[4] != ' ') {
    return false;
  }
  if (value <= 1) return false;
  report->AccelerationLevel.Value = value;
  return true;
}

bool StartsReportLine(std::string_view text) {
  if (text.empty() || text.size() > LineWithLevel - 2) return false;
  FieldNumber first, second;
  std::string fault;  // what is wrong with a field matters not here, only whether it reads
  auto mouse = [&](std::string_view field) {
    return ReadMovementColumn(field, "mouse column", &first, &second, &fault);
  };
  auto pointer = [&](std::string_view field) {
    return ReadMovementColumn(field, "pointer column", &first, &second, &fault);
  };
  auto rate = [&](std::string_view field) { return ReadRate(field, &first, &fault); };
  const std::initializer_list<std::string_view> movementEndings = {"",    "1",    " 1",
                                                                   "x 1", " x 1", "1 x 1"};
  if (!FieldStarts(text, 0, MouseColumnWidth, movementEndings, mouse)) return false;
  if (text.size() <= PointerColumnStart) return true;
  if (!FieldStarts(text, PointerColumnStart, PointerColumnWidth, movementEndings, pointer)) {
    return false;
  }
  if (text.size() <= RateStart) return true;
  if (!FieldStarts(text, RateStart, RateWidth, {"", "1", " 1", "~ 1", " ~ 1"}, rate)) return false;

  // " Off " or " ON ", with the level after " ON " when above 1, then blanks.
  std::string_view acceleration = text.substr(std::min(AccelerationStart, text.size()));
  const std::string_view offText = " Off      ", onText = " ON      ";
  if (offText.substr(0, acceleration.size()) == acceleration ||
      onText.substr(0, acceleration.size()) == acceleration) {
    return true;
  }
  if (acceleration.substr(0, AccelerationOn.size()) != AccelerationOn) return false;
  size_t levelEnd = LevelStart - AccelerationStart + LevelWidth;
  if (acceleration.size() > levelEnd &&
      acceleration.find_first_not_of(' ', levelEnd) != std::string_view::npos) {
    return false;
  }
  auto level = [&](std::string_view field) { return ReadLevel(field, &first, &fault); };
  return FieldStarts(text.substr(0, LevelStart + LevelWidth), LevelStart, LevelWidth,
                     {"", "2", "(2", " (2"}, level);
}

bool CheckCutLine(std::string_view cut, std::string* fault) {
  if (cut.size() >= LineWithLevel) {
    return Fail(fault, std::to_string(cut.size()) + " bytes with no line end: " + Shown(cut));
  }
  bool fits = cut.back() == '\r' ? ReadsAsWholeLine(std::string(cut) + "\n")  // only its LF lost
                                 : StartsReportLine(cut);
  if (!fits) {
    return Fail(fault,
                "the last line, cut short with no line end, is not the start of a report line: " +
                    Shown(cut));
  }
  return true;
}

bool IsPrintable(std::string_view text) {
  for (char c : text) {
    if (c < 32 || c >= 127) return false;
  }
  return true;
}

bool IsFatalMessage(std::string_view text) {
  return text.substr(0, FatalLead.size()) == FatalLead && IsPrintable(text);
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

int SpeedGroup(const ReportLine& line) {
  return HighestBit(SquaredLength(line.RawX.Value, line.RawY.Value));
}

MatchClass ClassifyLine(const ReportLine& line) {
  int64_t rawX = line.RawX.Value, rawY = line.RawY.Value;
  int64_t pointerX = line.PointerX.Value, pointerY = line.PointerY.Value;
  if (rawX == pointerX && rawY == pointerY) return MatchClass::Equal;
  // Each square fits 62 bits, so the sums are exact unsigned.
  uint64_t raw = (uint64_t)(rawX * rawX) + (uint64_t)(rawY * rawY);
  uint64_t pointer = (uint64_t)(pointerX * pointerX) + (uint64_t)(pointerY * pointerY);
  return pointer > raw ? MatchClass::PointerFarther : MatchClass::OtherUnequal;
}
