// One line of a run, field by field, as the program writes it: two movement
// columns, the rate and the acceleration field, each cut to its width
// without a mark, then five blanks and CR LF. A function that finds a fault
// returns false and says what is wrong in *fault; the file's reader adds
// the line's number.
#pragma once

#include <string>
#include <string_view>

#include "read/report_file.h"

// How the program's own message opens when it stops itself.
constexpr std::string_view FatalLead = "ERROR: ";

// The bytes as a reader can see them in a message, cut if long.
std::string Shown(std::string_view bytes);

// The fast reading of the common line (with its CR LF): every number short
// enough that a blank follows it inside its field, and a level of one or two
// digits. Returns false for anything else, which ReadLine then reads or
// rejects; it never accepts a line that ReadLine would read otherwise. It
// allocates nothing. report's LineNumber is left to the caller.
bool ReadCommonLine(std::string_view line, ReportLine* report);

// Reads any line (with its line end) or says what is wrong with it.
bool ReadLine(std::string_view line, ReportLine* report, std::string* fault);

// Whether text (with no line end) can be the start of a report line: what
// the program had written of its last line when the process was ended.
bool StartsReportLine(std::string_view text);

// The part of a line written before the process ended, with no line end.
bool CheckCutLine(std::string_view cut, std::string* fault);

bool IsPrintable(std::string_view text);
// The program's message, as it writes it: printable ASCII after "ERROR: ".
bool IsFatalMessage(std::string_view text);
// Blank lines at the end of a run are left by shells and editors, not by
// the program.
bool IsBlank(std::string_view text);
