#pragma once
// The command line of xbtool, apart from main, so that a test can run it in
// its own process and read what it prints.
//
// Everything xbtool prints is UTF-8: texts of a table are converted from the
// table's code page (the DBF header's mark: DOS tables from code page 850,
// all others from Windows-1252, the suite's own character set).
#include <ostream>
#include <string>
#include <vector>

namespace xbtool {

// Exit codes.
inline constexpr int kOk = 0;
inline constexpr int kProblems = 1;    // verify found problems, or the index is not usable
inline constexpr int kUsage = 2;
inline constexpr int kUnreadable = 3;  // missing, not a regular file, no permission, damaged, in exclusive use
inline constexpr int kNotDbf = 4;      // the file is no DBF table at all

// Memo texts in list are cut to this many characters unless --width says otherwise.
inline constexpr int kDefaultMemoWidth = 40;

// args without the program name.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string Usage();

}  // namespace xbtool
