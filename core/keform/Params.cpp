/*
 * Holds the command-line parameters as one list for the whole program, guarded by g_mu. The setter
 * replaces the list and the readers search a copy, so the lock is not held while they compare.
 */
#include "core/keform/Params.h"

#include "platform/dos/DosPath.h"

#include <mutex>

namespace kelvo {
namespace {

std::mutex g_mu;
std::vector<std::string>& Stored() {
  static std::vector<std::string> params;
  return params;
}

// Folds only the letters a to z, so the result does not depend on the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void SetProgramParams(std::vector<std::string> params) {
  std::lock_guard<std::mutex> lock(g_mu);
  Stored() = std::move(params);
}

std::vector<std::string> ProgramParams() {
  std::lock_guard<std::mutex> lock(g_mu);
  return Stored();
}

bool HasIniExtension(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && Upper(ext[1]) == 'I' && Upper(ext[2]) == 'N' && Upper(ext[3]) == 'I';
}

std::optional<std::string> FirstIniParam() {
  // The copy returned here lives until the loop ends, so a replacement of the list meanwhile
  // cannot disturb it.
  for (const std::string& p : ProgramParams())
    if (HasIniExtension(p)) return p;
  return std::nullopt;
}

bool TestModeParam() {
  for (const std::string& p : ProgramParams())
    if (p.size() == 2 && p[0] == '/' && Upper(p[1]) == 'M') return true;
  return false;
}

std::string BesideProgram(std::string_view name) {
  if ((name.size() >= 2 && name[1] == ':') || (!name.empty() && name[0] == '/')) return std::string(name);
  return dos::ProgramDir() + "/" + std::string(name);
}

}  // namespace kelvo
