#pragma once
// The command line of suitecall, apart from main (which joins the session),
// so that a test can run it against an in-process service.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace suitecall {

// Exit codes, as a shell script tests them.
inline constexpr int kOk = 0;            // answered: a non-zero result, a hand-over, or delivered when nothing is answered
inline constexpr int kAnsweredZero = 1;  // answered 0: result 0, or replies without a hand-over
inline constexpr int kUsage = 2;         // the command line is wrong (also a value too long for its field)
inline constexpr int kNotFound = 3;      // no service window, or no window of the number given with --to
inline constexpr int kNoReply = 4;       // not delivered, or no (last) answer within the timeout
inline constexpr int kFailed = 5;        // no session, no shared memory

// Joins the session of the suite's programs; false with a German reason.
using Connect = std::function<bool(std::string* error)>;

// args without the program name. connect is called once the command line
// has been understood and a service is to be reached (not for --help or a
// usage error); without it the current message bus is used as it is.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Connect& connect = {});

std::string Usage();

}  // namespace suitecall
