#pragma once
// Why a table could not be opened, for the one line a request that cannot
// be served leaves on standard error: the table, the Linux path of the file
// the fault lies with, and the reason. Found by looking at the files after
// the failure (the opener itself reports through its message boxes, which
// speak of the INI's DOS directory).
#include <string>

#include "platform/dataset/Table.h"

namespace kelvo {

struct OpenFault {
  enum class Reason { NotFound, NoPermission, Damaged, Locked, Other };
  Reason reason = Reason::Other;
  std::string table;   // the table's name ("ADRESSEN")
  std::string path;    // the Linux path looked at (a directory or a file)
  std::string detail;  // the system's or the engine's own text, may be empty
};

// "nicht gefunden", "keine Berechtigung", "beschädigt", "gesperrt", "Fehler".
const char* ReasonText(OpenFault::Reason reason);

// Looks at the files of TABLE (directory and table name set, as the opener
// left them): the directory, the data file, its memo and index files, and
// then an open of its own, in shared mode, that is closed again at once.
OpenFault DiagnoseOpenFailure(const db::TTable& table);

// "Tabelle ADRESSEN, /srv/kelvo/ADRESSEN.DBF: nicht gefunden", with the
// detail in parentheses when there is one.
std::string FaultLine(const OpenFault& fault);

}  // namespace kelvo
