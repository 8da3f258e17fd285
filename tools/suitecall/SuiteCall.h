#pragma once
// The command line of suitecall, apart from main (which joins the session),
// so that a test can run it against an in-process service.
#include <ostream>
#include <string>
#include <vector>

namespace suitecall {

// Exit codes.
inline constexpr int kOk = 0;
inline constexpr int kNotFound = 1;     // no service window (or no window --to)
inline constexpr int kUsage = 2;
inline constexpr int kFailed = 3;       // post refused, send unanswered

// args without the program name.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string Usage();

}  // namespace suitecall
