// vantrel-log's whole run, apart from main(): arguments in, text out, exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Exit codes: 0 the run was 1:1, 1 it was not (or there was nothing to judge),
// 2 the file could not be read or the arguments are wrong.
int RunVantrelLog(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
