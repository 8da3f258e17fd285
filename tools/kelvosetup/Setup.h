#pragma once
// Preparing a data directory: the directories that the main INI names,
// every table of the registry created and indexed through the table
// maintenance (CreateTable, OpenTable with its reorganisation and full
// text), and the rows of a sample firm (SampleFirm.h).
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kelvosetup {

struct Options {
  // The main INI as QUELM takes it (a DOS or Linux name; relative names
  // beside the program). Empty: "tarvo.INI" beside the program, whose
  // missing keys are the built-in defaults.
  std::string mainIni;
  // A Linux directory used as "Laufwerk": DIR/tarvo.INI is written (when
  // it does not exist) with [Konstanten] Laufwerk=DIR, and the tables go
  // below DIR. Takes the place of mainIni.
  std::string dir;
  bool force = false;      // replace the tables of an existing data directory
  bool ifMissing = false;  // do nothing (successfully) when tables exist
  bool empty = false;      // only the directories and empty tables
  std::uint64_t seed = 1;  // the sample data follow from it
  // MATERIAL holds this many materials: the firm's, then generated ones
  // (ManyMaterials.h). 0: the firm's only.
  std::uint32_t materials = 0;
  // ADRESSEN holds this many addresses: the firm's, then generated ones
  // (ManyAddresses.h). 0: the firm's only.
  std::uint32_t addresses = 0;
  // DOKUMENT holds this many documents: the firm's, then generated ones of
  // every type for the firm's addresses (ManyDocuments.h). 0: the firm's only.
  std::uint32_t documents = 0;
  bool quiet = false;
};

// Exit codes of the tool.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;    // a directory, a table or a row could not be made
inline constexpr int kUsage = 2;
inline constexpr int kExists = 3;    // data there and neither --force nor --if-missing

// Parses the command line (without the program name). False with a
// German message in *error for an unknown option or a missing value;
// *help when --help was given.
bool ParseArgs(const std::vector<std::string>& args, Options& options, bool& help, std::string& error);
std::string Usage();

// Prepares the data directory; progress lines go to OUT, problems to ERR.
int Run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace kelvosetup
