// xbtool: looks into xBase tables from the command line (see XbTool.h).
#include "tools/xbtool/XbTool.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C");
  std::ios::sync_with_stdio(false);
  const int rc = xbtool::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  std::cout.flush();
  return rc;
}
