#include "read/report_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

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
constexpr std::string_view FatalLead = "ERROR: ";

// The three line lengths, line end included.
const size_t LineWithOn = 57;
const size_t LineWithOff = 58;
const size_t LineWithLevel = 62;
static_assert(AccelerationStart + 4 + LineEnd.size() == LineWithOn, "ON line");
static_assert(AccelerationStart + 5 + LineEnd.size() == LineWithOff, "Off line");
static_assert(LevelStart + LevelWidth + LineEnd.size() == LineWithLevel, "ON (n) line");

// A fault in one line; ReadReportBytes and ReadReportStream add the number
// of the line being read, unless the fault names an earlier one.
struct LineFault {
  std::string Message;
  int64_t LineNumber = 0;
};

// The bytes as a reader can see them in a message, cut if long.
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

bool CanTakeAnotherDigit(uint64_t magnitude, bool negative) {
  if (magnitude == 0) return false;  // "0" is never followed by a digit
  return magnitude * 10 <= (negative ? 2147483648u : 2147483647u);
}

// Reads a number as the program writes it (an optional minus, digits, no
// leading zero) from field[at]; returns where it ends.
// what: the number's name, in two parts so that no text is built unless the
// line is at fault.
size_t ReadNumber(std::string_view field, size_t at, const char* whatLead, const char* whatName,
                  FieldNumber* number) {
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
    throw LineFault{"no number where the " + what() + " should be: " + Shown(field.substr(at)) +
                    " at byte " + std::to_string(at + 1) + " of the field " + Shown(field)};
  }
  if (magnitude > (negative ? 2147483648u : 2147483647u)) {
    throw LineFault{"the " + what() + " in " + Shown(field) + " is beyond 32 bits"};
  }
  if (field[digits] == '0' && i - digits > 1) {
    throw LineFault{"the " + what() + " in " + Shown(field) + " has a leading zero"};
  }
  if (negative && magnitude == 0) {
    throw LineFault{"the " + what() + " in " + Shown(field) + " is -0"};
  }
  number->Value = (int32_t)(negative ? -(int64_t)magnitude : (int64_t)magnitude);
  number->Cut = i == field.size() && CanTakeAnotherDigit(magnitude, negative);
  return i;
}

// "lX x lY" or "dx x dy", left-aligned in its width and filled with blanks.
void ReadMovementColumn(std::string_view field, const char* column, FieldNumber* first,
                        FieldNumber* second) {
  size_t at = ReadNumber(field, 0, "first number of the ", column, first);
  if (field.substr(at, MovementSeparator.size()) != MovementSeparator) {
    throw LineFault{"the " + std::string(column) + " " + Shown(field) +
                    " has no \" x \" after its first number"};
  }
  at = ReadNumber(field, at + MovementSeparator.size(), "second number of the ", column, second);
  if (field.find_first_not_of(' ', at) != std::string_view::npos) {
    throw LineFault{"the " + std::string(column) + " " + Shown(field) +
                    " holds more than two numbers and the blanks that fill it"};
  }
}

// " ~ " rate " Hz    ", cut to 11 bytes: from seven digits on, the cut takes
// " Hz" and then digits.
void ReadRate(std::string_view field, FieldNumber* rate) {
  if (field.substr(0, RateLead.size()) != RateLead) {
    throw LineFault{"the rate field " + Shown(field) + " does not start with \" ~ \""};
  }
  size_t at = ReadNumber(field, RateLead.size(), "", "report rate", rate);
  if (field.substr(at) != RateTail.substr(0, field.size() - at)) {
    throw LineFault{"the rate field " + Shown(field) + " does not go on with \" Hz\" and blanks"};
  }
}

// " (" level ") ", cut to 5 bytes: a three-digit level loses its ")".
void ReadLevel(std::string_view field, FieldNumber* level) {
  if (field.substr(0, LevelLead.size()) != LevelLead || (field.size() > 2 && field[2] == '-')) {
    throw LineFault{"the acceleration level " + Shown(field) +
                    " is not \" (\" and a level above 1"};
  }
  size_t at = ReadNumber(field, LevelLead.size(), "", "acceleration level", level);
  if (field.substr(at) != LevelTail.substr(0, field.size() - at)) {
    throw LineFault{"the acceleration level " + Shown(field) + " does not close with \")\""};
  }
  if (!level->Cut && level->Value <= 1) {
    throw LineFault{"the acceleration level " + Shown(field) +
                    " is shown only above 1; 1 is \" ON \" alone"};
  }
}

ReportLine ReadLine(std::string_view line, int64_t lineNumber) {
  if (line.size() >= 2 && line[line.size() - 2] != '\r') {
    throw LineFault{"the line ends in LF without CR: was the file converted to other line ends?"};
  }
  if (line == std::string_view(ReportHeading)) {
    throw LineFault{"a second heading: the file holds more than one run (appended with >>?)"};
  }
  if (line.substr(0, FatalLead.size()) == FatalLead) {
    throw LineFault{"the message " + Shown(line) +
                    " goes on with a line end; the program writes nothing after it"};
  }
  if (line.size() != LineWithOn && line.size() != LineWithOff && line.size() != LineWithLevel) {
    throw LineFault{"a report line has 57, 58 or 62 bytes with its CR LF, this one " +
                    std::to_string(line.size()) + ": " + Shown(line)};
  }
  if (line.substr(line.size() - LineEnd.size()) != LineEnd) {
    throw LineFault{"the line does not end in five blanks and CR LF: " + Shown(line)};
  }

  ReportLine report;
  report.LineNumber = lineNumber;
  ReadMovementColumn(line.substr(0, MouseColumnWidth), "mouse column", &report.RawX, &report.RawY);
  ReadMovementColumn(line.substr(PointerColumnStart, PointerColumnWidth), "pointer column",
                     &report.PointerX, &report.PointerY);
  ReadRate(line.substr(RateStart, RateWidth), &report.RateHz);

  std::string_view acceleration =
      line.substr(AccelerationStart, line.size() - LineEnd.size() - AccelerationStart);
  if (line.size() == LineWithOff) {
    if (acceleration != AccelerationOff) {
      throw LineFault{"a 58-byte line has \" Off \" from byte 47, this one " + Shown(acceleration)};
    }
  } else {
    if (acceleration.substr(0, AccelerationOn.size()) != AccelerationOn) {
      throw LineFault{"a " + std::to_string(line.size()) +
                      "-byte line has \" ON \" from byte 47, this one " + Shown(acceleration)};
    }
    report.AccelerationOn = true;
    report.AccelerationLevel.Value = 1;
    if (line.size() == LineWithLevel) {
      ReadLevel(line.substr(LevelStart, LevelWidth), &report.AccelerationLevel);
    }
  }
  return report;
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

bool CommonMovement(const char* field, size_t width, FieldNumber* first, FieldNumber* second) {
  const char* end = field + width;
  const char* at = CommonNumber(field, end, ' ', &first->Value);
  if (at == nullptr || end - at < 4 || at[1] != 'x' || at[2] != ' ') return false;
  at = CommonNumber(at + 3, end, ' ', &second->Value);
  if (at == nullptr) return false;
  while (at < end) {
    if (*at++ != ' ') return false;
  }
  return true;
}

// The fast reading of the common line: every number short enough that a
// blank follows it inside its field, and a level of one or two digits.
// Returns false for anything else, which ReadLine then reads or rejects; it
// never accepts a line that ReadLine would read otherwise.
bool ReadCommonLine(std::string_view line, ReportLine* report) {
  size_t size = line.size();
  if (size != LineWithOn && size != LineWithOff && size != LineWithLevel) return false;
  const char* text = line.data();
  const char* end = text + size;
  for (size_t i = 0; i < LineEnd.size(); ++i) {
    if (end[(ptrdiff_t)i - (ptrdiff_t)LineEnd.size()] != LineEnd[i]) return false;
  }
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
  for (size_t i = 0; at < rateEnd; ++at, ++i) {
    if (*at != RateTail[i]) return false;
  }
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

// Whether a field cut short at the end of text reads once completed in one
// of the ways given: the cut may fall anywhere in it.
template <typename Read>
bool CompletesField(std::string_view cut, std::initializer_list<std::string_view> endings,
                    Read read) {
  for (std::string_view ending : endings) {
    try {
      read(std::string(cut) + std::string(ending));
      return true;
    } catch (const LineFault&) {
      // try the next way
    }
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
  try {
    read(field);
    return true;
  } catch (const LineFault&) {
    return false;
  }
}

// Whether text (with no line end) can be the start of a report line: what
// the program had written of its last line when the process was ended.
bool StartsReportLine(std::string_view text) {
  if (text.empty() || text.size() > LineWithLevel - 2) return false;
  FieldNumber first, second;
  auto mouse = [&](std::string_view field) {
    ReadMovementColumn(field, "mouse column", &first, &second);
  };
  auto pointer = [&](std::string_view field) {
    ReadMovementColumn(field, "pointer column", &first, &second);
  };
  auto rate = [&](std::string_view field) { ReadRate(field, &first); };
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
  auto level = [&](std::string_view field) { ReadLevel(field, &first); };
  return FieldStarts(text.substr(0, LevelStart + LevelWidth), LevelStart, LevelWidth,
                     {"", "2", "(2", " (2"}, level);
}

bool ReadsAsWholeLine(std::string_view line) {
  ReportLine report;
  if (ReadCommonLine(line, &report)) return true;
  try {
    ReadLine(line, 0);
    return true;
  } catch (const LineFault&) {
    return false;
  }
}

// The part of a line written before the process ended, with no line end.
void CheckCutLine(std::string_view cut) {
  if (cut.size() >= LineWithLevel) {
    throw LineFault{std::to_string(cut.size()) + " bytes with no line end: " + Shown(cut)};
  }
  bool fits = cut.back() == '\r' ? ReadsAsWholeLine(std::string(cut) + "\n")  // only its LF lost
                                 : StartsReportLine(cut);
  if (!fits) {
    throw LineFault{
        "the last line, cut short with no line end, is not the start of a report line: " +
        Shown(cut)};
  }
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

// Blank lines at the end of a run are left by shells and editors, not by
// the program.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

// How the file's text is stored, told by its first four bytes: a byte order
// mark, or the zero bytes of UTF-16 or UTF-32 text that has none.
struct TextForm {
  bool Utf16 = false;  // UTF-16LE; otherwise the bytes as the program wrote them
  size_t Skip = 0;     // the byte order mark
};

[[noreturn]] void RefuseForm(const char* name) {
  throw LineFault{std::string("the file is ") + name +
                  " text, which vantrel-log does not read; it reads what cmd and PowerShell's"
                  " > write (the program's bytes, UTF-8, UTF-16LE): save the run again"
                  " with  vantrel.exe > run.txt"};
}

TextForm FindTextForm(std::string_view start) {
  auto opens = [&](std::string_view mark) { return start.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  if (opens("\0\0\xfe\xff"sv)) RefuseForm("UTF-32BE");
  if (opens("\xff\xfe\0\0"sv)) RefuseForm("UTF-32LE");
  if (opens("\xfe\xff"sv)) RefuseForm("UTF-16BE");
  if (opens("\xff\xfe"sv)) return {true, 2};
  if (opens("\xef\xbb\xbf"sv)) return {false, 3};
  auto zero = [&](size_t at) { return at < start.size() && start[at] == 0; };
  if (start.size() >= 4 && !zero(0) && zero(1) && zero(2) && zero(3)) RefuseForm("UTF-32LE");
  if (start.size() >= 4 && zero(0) && zero(1) && zero(2) && !zero(3)) RefuseForm("UTF-32BE");
  if (start.size() >= 2 && !zero(0) && zero(1)) return {true, 0};
  if (start.size() >= 2 && zero(0) && !zero(1)) RefuseForm("UTF-16BE");
  return {};
}

std::string CodePointName(uint32_t code) {
  const char hex[] = "0123456789ABCDEF";
  std::string digits;
  int shift = code > 0xfffff ? 20 : code > 0xffff ? 16 : 12;  // four digits at least
  for (; shift >= 0; shift -= 4) digits += hex[(code >> shift) & 15];
  return "U+" + digits;
}

// Turns UTF-16LE text into the bytes it stands for, as long as each
// character is one the program writes (ASCII): at most room bytes into
// out, from the whole units of in; *used gets how many bytes of in that
// took. It stops at a character beyond ASCII, naming it in *fault; a unit
// that may begin a pair is left for the next call unless atEnd, so that
// the name is whole.
size_t DecodeUtf16Le(const char* in, size_t size, bool atEnd, char* out, size_t room, size_t* used,
                     std::string* fault) {
  size_t made = 0, at = 0;
  for (; at + 1 < size && made < room; at += 2) {
    uint32_t unit = (uint32_t)(unsigned char)in[at] | (uint32_t)(unsigned char)in[at + 1] << 8;
    if (unit < 0x80) {
      out[made++] = (char)unit;
      continue;
    }
    uint32_t code = unit;
    if (unit >= 0xd800 && unit < 0xdc00) {
      if (at + 3 >= size && !atEnd) break;
      uint32_t low = at + 3 < size ? (uint32_t)(unsigned char)in[at + 2] |
                                         (uint32_t)(unsigned char)in[at + 3] << 8
                                   : 0;
      if (low >= 0xdc00 && low < 0xe000) code = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
    }
    *fault = "the character " + CodePointName(code) +
             " is not ASCII; the program writes nothing but ASCII";
    break;
  }
  if (atEnd && fault->empty() && at + 1 == size) {
    *fault = "the file ends in half a UTF-16 character (an odd number of bytes)";
  }
  *used = at;
  return made;
}

}  // namespace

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

namespace {

// Takes the run line by line as its bytes come in.
struct LineScanner {
  LineScanner(ReportSink* sink, ReportFile* file) : Sink(sink), File(file) {}
  ReportSink* Sink;
  ReportFile* File;
  int64_t LineNumber = 0;  // of the line being read; the heading is 1
  // Set by the heading: a file whose lines end in LF alone is read as if
  // each ended in CR LF, as the program wrote it.
  bool CrLf = true;
  // Report lines in CR LF and nothing held: the fast reader goes first.
  bool Plain = false;
  // A shell ends the program's last line with a line end of its own, even
  // when the process was ended in the middle of it. A line that does not
  // read, yet is the start of a report line or the program's message, is
  // held here: it is the run's end if only blank lines follow it, a fault
  // otherwise.
  int64_t HeldLineNumber = 0;
  bool HeldFatal = false;
  std::string HeldText, HeldFault;
  int64_t FirstBlankLine = 0;  // of the blank lines since the last line read
  std::string WithCrLf;        // a line of an LF file, as the program wrote it

  // Reads every whole line in data; returns how many bytes that was.
  size_t TakeLines(std::string_view data) {
    size_t taken = 0;
    for (;;) {
      const void* found = std::memchr(data.data() + taken, '\n', data.size() - taken);
      if (found == nullptr) return taken;
      size_t end = (size_t)((const char*)found - data.data()) + 1;
      std::string_view line = data.substr(taken, end - taken);
      ++LineNumber;
      ReportLine report;
      if (Plain && ReadCommonLine(line, &report)) {
        report.LineNumber = LineNumber;
        Sink->Line(report);
      } else {
        TakeLine(line);
      }
      taken = end;
    }
  }

  // Any line but the common one, with its line end.
  void TakeLine(std::string_view line) {
    bool crLf = line.size() >= 2 && line[line.size() - 2] == '\r';
    std::string_view text = line.substr(0, line.size() - (crLf ? 2 : 1));
    if (LineNumber == 1) {
      TakeHeading(text, crLf);
      return;
    }
    if (IsBlank(text)) {
      if (FirstBlankLine == 0) FirstBlankLine = LineNumber;
      Plain = false;
      return;
    }
    LineFollows();
    if (crLf != CrLf) {
      throw LineFault{CrLf
                          ? "the line ends in LF alone, the lines before it in CR LF: was the file "
                            "edited?"
                          : "the line ends in CR LF, the lines before it in LF alone: was the file "
                            "edited?"};
    }
    if (!CrLf) {
      WithCrLf.assign(text);
      WithCrLf += "\r\n";
      line = WithCrLf;
    }
    ReportLine report;
    if (!ReadCommonLine(line, &report)) {
      try {
        report = ReadLine(line, LineNumber);
      } catch (const LineFault& fault) {
        bool fatal = IsFatalMessage(text);
        if (!fatal && !StartsReportLine(text)) throw;
        Hold(text, fatal, fault.Message);
        return;
      }
    }
    report.LineNumber = LineNumber;
    Sink->Line(report);
  }

  void TakeHeading(std::string_view text, bool crLf) {
    const std::string_view line = ReportHeading;
    const std::string_view heading = line.substr(0, line.size() - 2);
    CrLf = crLf;
    if (text == heading) {
      Plain = CrLf;
      return;
    }
    std::string fault = "not the report heading " + Shown(line) + " but " + Shown(text);
    if (IsFatalMessage(text)) {
      Hold(text, true, fault);
    } else if (!text.empty() && heading.substr(0, text.size()) == text) {
      Hold(text, false, fault);
    } else {
      throw LineFault{fault};
    }
  }

  void Hold(std::string_view text, bool fatal, const std::string& fault) {
    HeldLineNumber = LineNumber;
    HeldFatal = fatal;
    HeldText = text;
    HeldFault = fault;
    Plain = false;
  }

  // A line that is not blank comes: what was held was not the run's end.
  void LineFollows() {
    if (HeldLineNumber != 0) throw LineFault{HeldFault, HeldLineNumber};
    if (FirstBlankLine != 0) {
      throw LineFault{"a blank line with more lines after it: the program writes none",
                      FirstBlankLine};
    }
  }

  // A fault found in the line that is being read, before its line end.
  [[noreturn]] void FailInLine(const std::string& message) {
    ++LineNumber;
    if (LineNumber > 1) LineFollows();
    throw LineFault{message};
  }

  // The bytes after the last line end, at the end of the file.
  void TakeEnd(std::string_view rest) {
    if (!rest.empty()) {
      ++LineNumber;
      if (LineNumber == 1) {
        TakeFirstLineEnd(rest);
        return;
      }
      if (!IsBlank(rest)) {
        LineFollows();
        if (rest.substr(0, FatalLead.size()) == FatalLead) {
          if (!IsPrintable(rest)) {
            throw LineFault{"the program's message holds bytes that it never writes: " +
                            Shown(rest)};
          }
          File->FatalLineNumber = LineNumber;
          File->FatalMessage = std::string(rest);
        } else {
          CheckCutLine(rest);
          File->CutLineNumber = LineNumber;
          File->CutLineText = std::string(rest);
        }
        return;
      }
    }
    if (HeldLineNumber == 0) return;
    (HeldFatal ? File->FatalLineNumber : File->CutLineNumber) = HeldLineNumber;
    (HeldFatal ? File->FatalMessage : File->CutLineText) = HeldText;
  }

  // The heading, or what the program wrote when it stopped before it.
  void TakeFirstLineEnd(std::string_view rest) {
    const std::string_view heading = ReportHeading;
    if (IsFatalMessage(rest)) {
      File->FatalLineNumber = 1;
      File->FatalMessage = std::string(rest);
      return;
    }
    if (heading.substr(0, rest.size()) == rest) {
      File->CutLineNumber = 1;
      File->CutLineText = std::string(rest);
      return;
    }
    throw LineFault{"not the report heading: " + Shown(rest)};
  }
};

// Keeps every line, for ReadReportFile.
struct LineKeeper : ReportSink {
  std::vector<ReportLine>* Lines;
  void Line(const ReportLine& line) override { Lines->push_back(line); }
};

void Report(const LineFault& fault, const LineScanner& scanner, ReadError* error) {
  error->LineNumber = fault.LineNumber != 0     ? fault.LineNumber
                      : scanner.LineNumber == 0 ? 1
                                                : scanner.LineNumber;
  error->Message = fault.Message;
}

const char EmptyFile[] = "the file is empty";

// The run's bytes from a file or a pipe, as the program wrote them: the
// byte order mark left out, UTF-16LE turned into bytes.
class RunSource {
 public:
  RunSource(std::FILE* in, size_t mostPerRead) : In(in), MostPerRead(mostPerRead) {}

  // Reads the first bytes, enough to tell the text's form.
  void Start() {
    while (StartHeld < sizeof(StartBytes) && !Ended && Error == 0) {
      size_t got = ReadSome(StartBytes + StartHeld, sizeof(StartBytes) - StartHeld);
      if (got == 0) Ended = Error == 0;
      StartHeld += got;
    }
    if (Error != 0) return;
    TextForm form = FindTextForm(std::string_view(StartBytes, StartHeld));
    if (StartHeld == form.Skip && Ended) throw LineFault{EmptyFile};
    StartAt = form.Skip;
    Utf16 = form.Utf16;
    if (Utf16) {
      Raw.reset(new char[RawSize]);
      RawHeld = StartHeld - StartAt;
      std::memcpy(Raw.get(), StartBytes + StartAt, RawHeld);
      StartAt = StartHeld;
    }
  }

  // Puts the next bytes of the run at to, at most room (above 0), and
  // says how many: 0 at its end or on a read error.
  size_t Fill(char* to, size_t room) {
    if (!Utf16) {
      if (StartAt < StartHeld) {
        size_t taken = std::min(room, StartHeld - StartAt);
        std::memcpy(to, StartBytes + StartAt, taken);
        StartAt += taken;
        return taken;
      }
      return ReadSome(to, room);
    }
    for (;;) {
      size_t used = 0;
      size_t made = DecodeUtf16Le(Raw.get(), RawHeld, Ended, to, room, &used, &Fault);
      RawHeld -= used;
      std::memmove(Raw.get(), Raw.get() + used, RawHeld);
      if (made > 0 || !Fault.empty() || Ended) return made;
      size_t got = ReadSome(Raw.get() + RawHeld, RawSize - RawHeld);
      if (Error != 0) return 0;
      if (got == 0) Ended = true;
      RawHeld += got;
    }
  }

  int Error = 0;      // errno of a failed read
  std::string Fault;  // a character the program never writes, after the bytes filled

 private:
  // Takes what the file or pipe holds now, without waiting for more once it
  // has some. A stream that is no file (a memory stream) is read with fread.
  size_t ReadSome(char* to, size_t most) {
    most = std::min(most, MostPerRead);
    int descriptor = fileno(In);
    if (descriptor < 0) {
      size_t got = std::fread(to, 1, most, In);
      if (got == 0 && std::ferror(In)) Error = errno != 0 ? errno : EIO;
      return got;
    }
    for (;;) {
      auto got = ::read(descriptor, to, (unsigned)most);
      if (got >= 0) return (size_t)got;
      if (errno != EINTR) {
        Error = errno;
        return 0;
      }
    }
  }

  static const size_t RawSize = 1 << 20;
  std::FILE* In;
  size_t MostPerRead;
  bool Ended = false;
  char StartBytes[4];
  size_t StartHeld = 0, StartAt = 0;
  bool Utf16 = false;
  std::unique_ptr<char[]> Raw;  // UTF-16LE bytes not yet decoded
  size_t RawHeld = 0;
};

}  // namespace

bool ReadReportBytes(std::string_view bytes, ReportSink* sink, ReportFile* ending,
                     ReadError* error) {
  *ending = ReportFile();
  LineScanner scanner{sink, ending};
  try {
    TextForm form = FindTextForm(bytes.substr(0, 4));
    std::string_view text = bytes.substr(form.Skip);
    if (text.empty()) throw LineFault{EmptyFile};
    std::string decoded, fault;
    if (form.Utf16) {
      decoded.resize(text.size() / 2);
      size_t used = 0;
      decoded.resize(DecodeUtf16Le(text.data(), text.size(), true, decoded.data(), decoded.size(),
                                   &used, &fault));
      text = decoded;
    }
    size_t taken = scanner.TakeLines(text);
    if (!fault.empty()) scanner.FailInLine(fault);
    scanner.TakeEnd(text.substr(taken));
  } catch (const LineFault& fault) {
    Report(fault, scanner, error);
    return false;
  }
  return true;
}

bool ReadReportStream(std::FILE* in, ReportSink* sink, ReportFile* ending, ReadError* error,
                      size_t mostPerRead) {
  *ending = ReportFile();
  LineScanner scanner{sink, ending};
  // Large reads keep the system calls few; a whole line always fits.
  const size_t BufferSize = 1 << 20;
  // Not zeroed: only the bytes read are ever looked at.
  std::unique_ptr<char[]> buffer(new char[BufferSize]);
  RunSource source(in, mostPerRead == 0 ? 1 : mostPerRead);
  try {
    source.Start();
    size_t held = 0;
    for (;;) {
      size_t got = source.Fill(buffer.get() + held, BufferSize - held);
      if (source.Error != 0) {
        error->LineNumber = scanner.LineNumber + 1;
        error->Message =
            std::string("the file cannot be read to its end: ") + std::strerror(source.Error);
        return false;
      }
      std::string_view data(buffer.get(), held + got);
      if (!source.Fault.empty()) {
        scanner.TakeLines(data);
        scanner.FailInLine(source.Fault);
      }
      if (got == 0) {
        scanner.TakeEnd(data);
        return true;
      }
      size_t taken = scanner.TakeLines(data);
      held = data.size() - taken;
      if (held == BufferSize) {
        scanner.FailInLine("a line of more than " + std::to_string(BufferSize) +
                           " bytes: this is not a report");
      }
      std::memmove(buffer.get(), buffer.get() + taken, held);
    }
  } catch (const LineFault& fault) {
    Report(fault, scanner, error);
    return false;
  }
}

bool ReadReportFile(const std::string& bytes, ReportFile* file, ReadError* error) {
  std::vector<ReportLine> lines;
  LineKeeper keeper;
  keeper.Lines = &lines;
  bool read = ReadReportBytes(bytes, &keeper, file, error);
  file->Lines = std::move(lines);
  return read;
}

bool ReadLineFast(std::string_view line, ReportLine* report) {
  *report = ReportLine();
  return ReadCommonLine(line, report);
}

bool ReadLineFully(std::string_view line, ReportLine* report, std::string* fault) {
  try {
    *report = ReadLine(line, 0);
  } catch (const LineFault& lineFault) {
    *fault = lineFault.Message;
    return false;
  }
  return true;
}
