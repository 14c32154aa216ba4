// The file's structure around its report lines: the heading, a line held
// while it may be the run's cut end, blank lines at the end, the cut last
// line and the program's message; and where the bytes come from (a file or
// pipe, or memory), read through one loop.
#include "read/report_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "read/encoding.h"
#include "read/line_grammar.h"

namespace {

// A fault in the run: in the line being read, unless LineNumber names an
// earlier one (a held line, the first of the blank lines).
struct ReadFault {
  std::string Message;
  int64_t LineNumber = 0;
};

const char EmptyFile[] = "the file is empty";
const char CannotRead[] = "the file cannot be read to its end: ";
const char LongLineLead[] = "a line of more than ";
const char LongLineTail[] = " bytes: this is not a report";
const char LfAmongCrLf[] =
    "the line ends in LF alone, the lines before it in CR LF: was the file edited?";
const char CrLfAmongLf[] =
    "the line ends in CR LF, the lines before it in LF alone: was the file edited?";
const char BlankInMiddle[] = "a blank line with more lines after it: the program writes none";
const char MessageNotPrintable[] = "the program's message holds bytes that it never writes: ";
const char NotHeading[] = "not the report heading";

// The run's bytes as the program wrote them (the byte order mark left out,
// UTF-16LE turned into bytes), handed out in blocks that may end anywhere.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The first bytes, TextFormBytes of them or all there are: enough to tell
  // the text's form. A read error is left in Error.
  virtual std::string_view Opening() = 0;
  // From here on the text after the mark, in the form found.
  virtual void Begin(TextForm form) = 0;
  // The next block: the last `held` bytes of the previous block (a line not
  // yet ended), then the bytes that came after them; at the run's end, the
  // held bytes alone. False on a read error, left in Error.
  virtual bool Next(size_t held, std::string_view* block) = 0;

  int Error = 0;      // errno of a failed read
  std::string Fault;  // a character the program never writes, after the block's bytes
  // The most a block holds: a line that fills it has no end in sight.
  size_t BlockSize = SIZE_MAX;
};

// Bytes in memory, handed out whole: no copy but the decoding of UTF-16LE.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : Bytes(bytes) {}

  std::string_view Opening() override { return Bytes.substr(0, TextFormBytes); }

  void Begin(TextForm form) override {
    Text = Bytes.substr(form.Skip);
    if (form.Utf16) {
      Decoded.resize(Text.size() / 2);
      size_t used = 0;
      Decoded.resize(DecodeUtf16Le(Text.data(), Text.size(), true, Decoded.data(), Decoded.size(),
                                   &used, &Fault));
      Text = Decoded;
    }
  }

  bool Next(size_t held, std::string_view* block) override {
    *block = Given ? Text.substr(Text.size() - held) : Text;
    Given = true;
    return true;
  }

 private:
  std::string_view Bytes, Text;
  std::string Decoded;
  bool Given = false;  // Text went out as the first block
};

// A file or a pipe, read as its bytes come, at most mostPerRead at a time.
class StreamSource : public ByteSource {
 public:
  StreamSource(std::FILE* in, size_t mostPerRead)
      : In(in), MostPerRead(mostPerRead), Buffer(new char[BufferSize]) {
    BlockSize = BufferSize;
  }

  std::string_view Opening() override {
    while (StartHeld < sizeof(StartBytes) && !Ended && Error == 0) {
      size_t got = ReadSome(StartBytes + StartHeld, sizeof(StartBytes) - StartHeld);
      if (got == 0) Ended = Error == 0;
      StartHeld += got;
    }
    return std::string_view(StartBytes, StartHeld);
  }

  void Begin(TextForm form) override {
    StartAt = form.Skip;
    Utf16 = form.Utf16;
    if (Utf16) {
      Raw.reset(new char[RawSize]);
      RawHeld = StartHeld - StartAt;
      std::memcpy(Raw.get(), StartBytes + StartAt, RawHeld);
      StartAt = StartHeld;
    }
  }

  bool Next(size_t held, std::string_view* block) override {
    size_t taken = Filled - held;
    std::memmove(Buffer.get(), Buffer.get() + taken, held);
    size_t got = Fill(Buffer.get() + held, BufferSize - held);
    if (Error != 0) return false;
    Filled = held + got;
    *block = std::string_view(Buffer.get(), Filled);
    return true;
  }

 private:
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

  // Large reads keep the system calls few; a whole line always fits.
  static const size_t BufferSize = 1 << 20;
  static const size_t RawSize = 1 << 20;
  std::FILE* In;
  size_t MostPerRead;
  bool Ended = false;
  char StartBytes[TextFormBytes];
  size_t StartHeld = 0, StartAt = 0;
  bool Utf16 = false;
  // Not zeroed: only the bytes read are ever looked at.
  std::unique_ptr<char[]> Buffer;
  size_t Filled = 0;            // bytes of the last block, from Buffer's start
  std::unique_ptr<char[]> Raw;  // UTF-16LE bytes not yet decoded
  size_t RawHeld = 0;
};

// Takes the run line by line as its bytes come in.
struct LineScanner {
  LineScanner(ReportSink* sink, ReportFile* file) : Sink(sink), File(file) {}
  ReportSink* Sink;
  ReportFile* File;
  ReadFault Fault;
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

  // The whole run, block by block, from memory or a stream alike.
  bool Read(ByteSource* source) {
    std::string_view opening = source->Opening();
    if (source->Error != 0) return FailToRead(source->Error);
    std::optional<TextForm> form = FindTextForm(opening, &Fault.Message);
    if (!form) return false;
    if (opening.size() == form->Skip) return Fail(EmptyFile);
    source->Begin(*form);
    size_t held = 0;
    for (;;) {
      std::string_view block;
      if (!source->Next(held, &block)) return FailToRead(source->Error);
      size_t taken = 0;
      if (!source->Fault.empty()) return TakeLines(block, &taken) && FailInLine(source->Fault);
      if (block.size() == held) return TakeEnd(block);
      if (!TakeLines(block, &taken)) return false;
      held = block.size() - taken;
      if (held == source->BlockSize) {
        return FailInLine(LongLineLead + std::to_string(source->BlockSize) + LongLineTail);
      }
    }
  }

  // Reads every whole line in data; *taken gets how many bytes that was.
  bool TakeLines(std::string_view data, size_t* taken) {
    size_t at = 0;
    for (;;) {
      const void* found = std::memchr(data.data() + at, '\n', data.size() - at);
      if (found == nullptr) break;
      size_t end = (size_t)((const char*)found - data.data()) + 1;
      std::string_view line = data.substr(at, end - at);
      ++LineNumber;
      ReportLine report;
      if (Plain && ReadCommonLine(line, &report)) {
        report.LineNumber = LineNumber;
        Sink->Line(report);
      } else if (!TakeLine(line)) {
        return false;
      }
      at = end;
    }
    *taken = at;
    return true;
  }

  // Any line but the common one, with its line end.
  bool TakeLine(std::string_view line) {
    bool crLf = line.size() >= 2 && line[line.size() - 2] == '\r';
    std::string_view text = line.substr(0, line.size() - (crLf ? 2 : 1));
    if (LineNumber == 1) return TakeHeading(text, crLf);
    if (IsBlank(text)) {
      if (FirstBlankLine == 0) FirstBlankLine = LineNumber;
      Plain = false;
      return true;
    }
    if (!LineFollows()) return false;
    if (crLf != CrLf) return Fail(CrLf ? LfAmongCrLf : CrLfAmongLf);
    if (!CrLf) {
      WithCrLf.assign(text);
      WithCrLf += "\r\n";
      line = WithCrLf;
    }
    ReportLine report;
    if (!ReadCommonLine(line, &report)) {
      std::string fault;
      if (!ReadLine(line, &report, &fault)) {
        bool fatal = IsFatalMessage(text);
        if (!fatal && !StartsReportLine(text)) return Fail(fault);
        Hold(text, fatal, fault);
        return true;
      }
    }
    report.LineNumber = LineNumber;
    Sink->Line(report);
    return true;
  }

  bool TakeHeading(std::string_view text, bool crLf) {
    const std::string_view line = ReportHeading;
    const std::string_view heading = line.substr(0, line.size() - 2);
    CrLf = crLf;
    if (text == heading) {
      Plain = CrLf;
      return true;
    }
    std::string fault = NotHeading + (" " + Shown(line)) + " but " + Shown(text);
    if (IsFatalMessage(text)) {
      Hold(text, true, fault);
    } else if (!text.empty() && heading.substr(0, text.size()) == text) {
      Hold(text, false, fault);
    } else {
      return Fail(fault);
    }
    return true;
  }

  void Hold(std::string_view text, bool fatal, const std::string& fault) {
    HeldLineNumber = LineNumber;
    HeldFatal = fatal;
    HeldText = text;
    HeldFault = fault;
    Plain = false;
  }

  // A line that is not blank comes: what was held was not the run's end.
  bool LineFollows() {
    if (HeldLineNumber != 0) return Fail(HeldFault, HeldLineNumber);
    if (FirstBlankLine != 0) return Fail(BlankInMiddle, FirstBlankLine);
    return true;
  }

  // A fault found in the line that is being read, before its line end.
  bool FailInLine(const std::string& message) {
    ++LineNumber;
    if (LineNumber > 1 && !LineFollows()) return false;
    return Fail(message);
  }

  bool FailToRead(int error) {
    return Fail(CannotRead + std::string(std::strerror(error)), LineNumber + 1);
  }

  bool Fail(std::string message, int64_t lineNumber = 0) {
    Fault = {std::move(message), lineNumber};
    return false;
  }

  // The bytes after the last line end, at the end of the file.
  bool TakeEnd(std::string_view rest) {
    if (!rest.empty()) {
      ++LineNumber;
      if (LineNumber == 1) return TakeFirstLineEnd(rest);
      if (!IsBlank(rest)) {
        if (!LineFollows()) return false;
        if (rest.substr(0, FatalLead.size()) == FatalLead) {
          if (!IsPrintable(rest)) return Fail(MessageNotPrintable + Shown(rest));
          File->FatalLineNumber = LineNumber;
          File->FatalMessage = std::string(rest);
        } else {
          if (!CheckCutLine(rest, &Fault.Message)) return false;
          File->CutLineNumber = LineNumber;
          File->CutLineText = std::string(rest);
        }
        return true;
      }
    }
    if (HeldLineNumber == 0) return true;
    (HeldFatal ? File->FatalLineNumber : File->CutLineNumber) = HeldLineNumber;
    (HeldFatal ? File->FatalMessage : File->CutLineText) = HeldText;
    return true;
  }

  // The heading, or what the program wrote when it stopped before it.
  bool TakeFirstLineEnd(std::string_view rest) {
    const std::string_view heading = ReportHeading;
    if (IsFatalMessage(rest)) {
      File->FatalLineNumber = 1;
      File->FatalMessage = std::string(rest);
      return true;
    }
    if (heading.substr(0, rest.size()) == rest) {
      File->CutLineNumber = 1;
      File->CutLineText = std::string(rest);
      return true;
    }
    return Fail(NotHeading + (": " + Shown(rest)));
  }
};

// Keeps every line, for ReadReportFile.
struct LineKeeper : ReportSink {
  std::vector<ReportLine>* Lines;
  void Line(const ReportLine& line) override { Lines->push_back(line); }
};

void Report(const ReadFault& fault, const LineScanner& scanner, ReadError* error) {
  error->LineNumber = fault.LineNumber != 0     ? fault.LineNumber
                      : scanner.LineNumber == 0 ? 1
                                                : scanner.LineNumber;
  error->Message = fault.Message;
}

bool ReadRun(ByteSource* source, ReportSink* sink, ReportFile* ending, ReadError* error) {
  *ending = ReportFile();
  LineScanner scanner{sink, ending};
  if (scanner.Read(source)) return true;
  Report(scanner.Fault, scanner, error);
  return false;
}

}  // namespace

bool ReadReportBytes(std::string_view bytes, ReportSink* sink, ReportFile* ending,
                     ReadError* error) {
  MemorySource source(bytes);
  return ReadRun(&source, sink, ending, error);
}

bool ReadReportStream(std::FILE* in, ReportSink* sink, ReportFile* ending, ReadError* error,
                      size_t mostPerRead) {
  StreamSource source(in, mostPerRead == 0 ? 1 : mostPerRead);
  return ReadRun(&source, sink, ending, error);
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
  ReportLine read;
  if (!ReadLine(line, &read, fault)) return false;
  *report = read;
  return true;
}
