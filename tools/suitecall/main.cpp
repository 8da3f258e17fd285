// suitecall: talks to the master-data service from the command line.
#include "platform/win16/Session.h"
#include "tools/suitecall/SuiteCall.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << suitecall::Usage();
    return args.empty() ? suitecall::kUsage : suitecall::kOk;
  }
  std::string error;
  if (!win16::JoinSession("SUITECALL", &error)) {
    std::cerr << "suitecall: " << error << "\n";
    return suitecall::kFailed;
  }
  const int rc = suitecall::Run(args, std::cout, std::cerr);
  win16::LeaveSession();
  return rc;
}
