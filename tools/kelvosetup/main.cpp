// kelvosetup: prepares a data directory for QUELM with a sample firm.
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "tools/kelvosetup/Setup.h"

// Turns the command line into options and hands them to Run, whose result is the exit code; bad
// arguments print the message with the usage to stderr, and --help prints it to stdout.
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C");
  const std::vector<std::string> args(argv + 1, argv + argc);
  kelvosetup::Options options;
  bool help = false;
  std::string error;
  if (!kelvosetup::ParseArgs(args, options, help, error)) {
    std::cerr << "kelvosetup: " << error << "\n" << kelvosetup::Usage();
    return kelvosetup::kUsage;
  }
  if (help) {
    std::cout << kelvosetup::Usage();
    return kelvosetup::kOk;
  }
  return kelvosetup::Run(options, std::cout, std::cerr);
}
