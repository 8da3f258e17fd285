// suitecall: talks to the master-data service from the command line.
#include "platform/win16/Session.h"
#include "tools/suitecall/SuiteCall.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C");
  bool joined = false;
  const int rc = suitecall::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                                [&](std::string* error) { return joined = win16::JoinSession("SUITECALL", error); });
  if (joined) win16::LeaveSession();
  return rc;
}
