/*
 * Finds out why a table could not be opened by testing again, after the failure, what an open
 * needs. DiagnoseOpenFailure goes from the outside in: table name, directory, data file, access
 * rights, then a trial open by the engine; the first test that fails sets the reason and the path
 * reported. FaultLine turns that result into one line of text.
 */
#include "core/tablemaint/OpenFault.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/tablemaint/TableMaint.h"
#include "platform/dos/DosPath.h"
#include "platform/xbase/Engine.h"
#include "platform/xbase/base/Error.h"

namespace kelvo {

namespace {

// Cuts at the last dot only: "A.B.DBF" gives "A.B", and a name without a dot stays whole.
std::string BaseOf(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

OpenFault Fault(OpenFault::Reason r, std::string table, std::string path, std::string detail = {}) {
  return OpenFault{r, std::move(table), std::move(path), std::move(detail)};
}

// The system's reason in the language of the other messages.
std::string SysText(int err) {
  switch (err) {
    case ENOENT: return "fehlt";
    case ENOTDIR: return "ein Teil des Pfades ist kein Verzeichnis";
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case EROFS: return "nur lesbares Dateisystem";
    default: return std::strerror(err);
  }
}

// A file that is there but that this process may not read and write.
bool Forbidden(const std::string& path, int& err) {
  // Errors other than the three below, such as a file that has vanished, answer false and leave
  // the verdict to the later steps.
  if (::access(path.c_str(), R_OK | W_OK) == 0) return false;
  err = errno;
  return err == EACCES || err == EPERM || err == EROFS;
}

}  // namespace

const char* ReasonText(OpenFault::Reason reason) {
  switch (reason) {
    case OpenFault::Reason::NotFound: return "nicht gefunden";
    case OpenFault::Reason::NoPermission: return "keine Berechtigung";
    case OpenFault::Reason::Damaged: return "beschädigt";
    case OpenFault::Reason::Locked: return "gesperrt";
    case OpenFault::Reason::Other: break;
  }
  return "Fehler";
}

OpenFault DiagnoseOpenFailure(const db::TTable& t) {
  using R = OpenFault::Reason;
  const std::string table = BaseOf(t.TableName());
  if (t.TableName().empty()) return Fault(R::NotFound, table, dos::ToLinux(t.DatabaseName()), "kein Tabellenname");
  const std::string dir = dos::ToLinux(t.DatabaseName());
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const int err = errno;
    // EACCES from stat means that a directory on the way may not be searched, so whether the
    // target exists stays unknown; other errors count as not found.
    return Fault(err == EACCES ? R::NoPermission : R::NotFound, table, dir, SysText(err));
  }
  if (!S_ISDIR(st.st_mode)) return Fault(R::NotFound, table, dir, "kein Verzeichnis");
  const std::string dbf = TableFile(t, t.TableName());
  if (::stat(dbf.c_str(), &st) != 0) {
    const int err = errno;
    return Fault(err == EACCES ? R::NoPermission : R::NotFound, table, dbf);
  }
  int err = 0;
  for (const char* ext : {"", ".SMT", ".NSX"}) {
    const std::string file = *ext ? TableFile(t, WithExtension(t.TableName(), ext)) : dbf;
    // The data file was found above, so it is tested without asking again. The memo and index
    // files count only when present; a missing memo is left for the trial open to report.
    if ((*ext == '\0' || dos::FileExists(file)) && Forbidden(file, err)) {
      return Fault(R::NoPermission, table, file, SysText(err));
    }
  }
  try {
    // The trial runs in a work area and environment of its own, so the caller's table object stays
    // as it was.
    xb::WorkArea probe(std::make_shared<xb::Environment>());
    probe.Open(dbf);
    // A stale index can show up as a state instead of an exception, so state and problem text are
    // fetched before the work area is closed.
    const bool stale = probe.GetIndexState() == xb::IndexState::Stale;
    const std::string problem = probe.IndexProblem();
    probe.Close();
    if (stale) return Fault(R::Damaged, table, TableFile(t, WithExtension(t.TableName(), ".NSX")), problem);
  } catch (const xb::EngineError& e) {
    switch (e.code()) {
      case xb::kErrExclusive:
      case xb::kErrLock: return Fault(R::Locked, table, dbf, e.what());
      case xb::kErrCorrupt:
      case xb::kErrRead:
      case xb::kErrIndexStale: return Fault(R::Damaged, table, dbf, e.what());
      case xb::kErrOpen: {
        // The data file is there: the memo file is what is missing.
        const std::string smt = TableFile(t, WithExtension(t.TableName(), ".SMT"));
        // When the memo file does exist, the open failed for another cause, and the path falls
        // back to the data file.
        return Fault(R::NotFound, table, dos::FileExists(smt) ? dbf : smt, e.what());
      }
      default: return Fault(R::Other, table, dbf, e.what());
    }
  } catch (const std::exception& e) {
    return Fault(R::Other, table, dbf, e.what());
  }
  // The trial open succeeded, so the cause is gone or lies outside these tests; the result carries
  // no detail.
  return Fault(R::Other, table, dbf);
}

std::string FaultLine(const OpenFault& f) {
  std::string line = "Tabelle " + f.table + ", " + f.path + ": " + ReasonText(f.reason);
  if (!f.detail.empty()) line += " (" + f.detail + ")";
  return line;
}

}  // namespace kelvo
