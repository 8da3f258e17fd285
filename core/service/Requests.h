#pragma once
// The message numbers of the request service and the registry through which
// the forms and data services of the other layers serve them.
//
// The service core never includes a form. The program's main block fills
// this registry at start-up with one opener per form request and one
// handler per synchronous request; a request without an entry is answered
// as a form that cannot be created answers it (see THiddenMainForm), and a
// synchronous request without an entry answers 0.
#include "core/records/Records.h"
#include "platform/suitelink/RequestNumbers.h"
#include "platform/win16/Types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kelvo {

class THiddenMainForm;

// The request numbers, as the suite link names them.
namespace msg = ::suitelink::msg;

// True for the numbers the service takes as posted requests served by an
// opener: the form requests, 3040, 3105, 3106, 3110 and 3115.
bool IsOpenerRequest(uint16_t number);
// True for the sent requests 3075 - 3083, 3095 and 3096.
bool IsSyncRequest(uint16_t number);
// The document type of 3044 - 3048 (0 - 4) and 3051 (7); -1 for others.
int DocTypeOfRequest(uint16_t number);

// One posted request as the opener sees it. Everything behind a far pointer
// has been resolved and copied: the opener never reads the caller's memory
// itself, and it must copy what it keeps beyond its return.
struct FormCall {
  THiddenMainForm* Service = nullptr;
  uint16_t Number = 0;       // the request number
  win16::HWND Caller = 0;    // WParam: the caller's window, 0 = none
  win16::LPARAM LParam = 0;  // as posted (3105 / 3106: block handle and flags)
  // The pid of the program that posted the request (RequestSender()): the
  // only one whose blocks the request may free (FreeSentGlobal).
  int Sender = 0;
  // The request record (form requests); nothing for nil or an LParam that
  // leads to no record.
  std::optional<TFormRequest> Request;
  // The strings behind the record's own far pointers FilterText (s[255])
  // and KundeNr (s[8]), in UTF-8; nothing for nil or a pointer that leads
  // nowhere.
  std::optional<std::string> FilterText;
  std::optional<std::string> KundeNr;
  // 3054 - 3056: the caller's main INI name (converted from the caller's
  // Windows characters, like every text of a record).
  std::optional<std::string> IniName;
  int DocType = -1;          // 3044 - 3048, 3051
  // 3110: the 412 bytes of the TDokumentUebernahme behind LParam.
  std::optional<TDokumentUebernahme> Dokument;
};

// Serves one posted request. Returns true when it took the request (it then
// answers the caller itself, at once or when its form closes); false when it
// could not create or show its form: the service then answers as for a form
// that cannot be created. An exception counts as false and is reported.
using FormOpener = std::function<bool(const FormCall&)>;

// Serves one sent request; the result goes back to the sender. Exceptions
// give 0 and are reported.
using SyncHandler = std::function<win16::LRESULT(THiddenMainForm&, win16::WPARAM, win16::LPARAM)>;

// The process-wide registry. Filled by the main block before the hidden
// window exists; read by the hidden window on every request.
class ServiceRegistry {
 public:
  // REQUIRES: IsOpenerRequest(number) / IsSyncRequest(number), else
  // std::invalid_argument. An empty function removes the entry.
  void SetOpener(uint16_t number, FormOpener opener);
  void SetSync(uint16_t number, SyncHandler handler);
  const FormOpener* Opener(uint16_t number) const;
  const SyncHandler* Sync(uint16_t number) const;
  void Clear();

 private:
  std::function<bool(const FormCall&)> openers_[msg::Last - msg::First + 1];
  SyncHandler syncs_[msg::Last - msg::First + 1];
};

ServiceRegistry& Services();

}  // namespace kelvo
