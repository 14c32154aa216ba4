/*
 * Hands the arguments after argv[0] to RunVantrelLog, whose result becomes the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunVantrelLog(arguments, std::cout, std::cerr);
}
