// vantrel-log's whole run, apart from main(): arguments in, text out, exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console_start.h"

// Exit codes: 0 the run was 1:1, 1 it was not (or there was nothing to judge),
// 2 the file could not be read, an output (standard output too) could not be
// written, or the arguments are wrong.
int RunVantrelLog(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
// console: how the program was started; the one above takes the system's.
int RunVantrelLog(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                  const ConsoleStart& console);
