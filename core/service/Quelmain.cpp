#include "core/service/Quelmain.h"

#include "core/helpers/Helpers.h"
#include "core/keform/Params.h"
#include "core/keform/StateDir.h"
#include "core/service/HandOver.h"
#include "platform/charset/Charset.h"
#include "platform/dos/DosPath.h"
#include "platform/win16/FarPointer.h"
#include "platform/win16/GlobalMemory.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>

namespace kelvo {
namespace {

std::mutex g_reporter_mu;
ServiceErrorReporter& Reporter() {
  static ServiceErrorReporter reporter;
  return reporter;
}

// Requests that run a nested message loop while they are served: a modal
// form or dialog (the account form of 3064 is modal as that of 3054), or the
// supplier-CD import's wait for the catalogue program.
bool RunsNestedLoop(uint16_t n) {
  return n == msg::SupplierCD || (n >= msg::KontoModal && n <= msg::Lieferant) || n == msg::Konto ||
         n == msg::StoreDokument || n == msg::TransferToJournal || n == msg::DokBuch;
}

// Requests whose LParam is a far pointer to a TFormRequest (or nil).
bool TakesFormRequest(uint16_t n) {
  return (n >= msg::Adressen && n <= msg::SupplierCD) || (n >= msg::Dokument0 && n <= msg::Dokument4) ||
         (n >= msg::Projekt && n <= msg::TextDok) || n == msg::TextDok2 || n == msg::Konto;
}

win16::HGLOBAL LowWord(win16::LPARAM l) { return static_cast<win16::HGLOBAL>(static_cast<uint32_t>(l) & 0xFFFF); }

// The longest file name a caller may pass as a null-terminated string (the
// name is taken whole or not at all, never cut).
constexpr std::size_t kMaxPathName = 4095;

// The first n characters of a UTF-8 text.
std::string FirstChars(std::string s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) {
        s.resize(i);
        break;
      }
      ++chars;
    }
  }
  return s;
}

}  // namespace

void SetServiceErrorReporter(ServiceErrorReporter reporter) {
  std::lock_guard<std::mutex> lock(g_reporter_mu);
  Reporter() = std::move(reporter);
}

void ReportServiceError(const std::string& text) {
  ServiceErrorReporter r;
  {
    std::lock_guard<std::mutex> lock(g_reporter_mu);
    r = Reporter();
  }
  if (r) {
    r(text);
  } else {
    std::fprintf(stderr, "QUELM: %s\n", text.c_str());
  }
}

const std::array<const char*, 8>& NumberMaskKeys() {
  // Credit notes (type 5) share the invoice mask.
  static const std::array<const char*, 8> keys = {"FormatProjektNr",    "FormatAngebotNr",  "FormatAuftBestNr",
                                                  "FormatRechnungNr",   "FormatBestellungNr", "FormatRechnungNr",
                                                  "FormatTextNr",       "FormatNachkalkNr"};
  return keys;
}

THiddenMainForm::THiddenMainForm() : TKeForm("THiddenMainForm") {
  window_ = std::make_unique<win16::Window>(kCaption, kModule,
                                            [this](win16::HWND, uint16_t m, win16::WPARAM w, win16::LPARAM l) {
                                              return Dispatch(m, w, l);
                                            });
  FormCreate();
}

THiddenMainForm::~THiddenMainForm() {
  window_.reset();
  for (TableSetSlot& s : tableSets_) {
    s.Set.reset();
    s.IdleCount = 0;
  }
  for (KeptFormSlot& s : forms_) s.Form.reset();
}

void THiddenMainForm::FormCreate() {
  SetApplicationHelpFile(dos::ProgramDir() + "/QUELM.HLP");
  TestMode = TestModeParam();
  enabled_ = TestMode;
  for (KeptFormSlot& s : forms_) s = KeptFormSlot{};
  for (std::size_t t = 0; t < NumberMasks.size(); ++t) {
    // string[15]: 15 characters, whatever their UTF-8 length.
    NumberMasks[t] = FirstChars(MainIni->ReadString("Konstanten", NumberMaskKeys()[t], "nnnnnb/jj"), 15);
  }
}

TFormRequest THiddenMainForm::PositionChoiceRequest() {
  TFormRequest r;
  r.Caption = "Position auswählen";
  r.FormMode = 2;
  return r;
}

bool THiddenMainForm::AnyFormShowing() const {
  if (nestedLoops_ > 0) return true;
  for (const KeptFormSlot& s : forms_)
    if (s.Form && s.Form->Showing()) return true;
  return false;
}

void THiddenMainForm::Timer_CloseTimer() {
  TimerTicked = true;
  if (JournalBusy || StorageBusy) return;
  for (TableSetSlot& s : tableSets_) {
    if (s.IdleCount > 0 && --s.IdleCount == 0) s.Set.reset();
  }
  for (std::size_t i = 0; i < forms_.size(); ++i) {
    KeptFormSlot& s = forms_[i];
    if (s.IdleCount == 0 || !s.Form || s.Form->Showing()) continue;
    if (i == static_cast<std::size_t>(KeptFormKind::Adress) && s.Form->InSelectMode()) continue;
    if (--s.IdleCount == 0) {
      // Out of the slot first: closing dispatches messages, and a request
      // arriving meanwhile must find no half-closed form.
      std::unique_ptr<KeptForm> form = std::move(s.Form);
      try {
        form->Close();
      } catch (...) {
      }
    }
  }
}

void THiddenMainForm::ReleaseTableSets() {
  for (TableSetSlot& s : tableSets_) {
    if (s.Set && s.IdleCount == 0) continue;  // held by a running request
    s.Set.reset();
    s.IdleCount = 0;
  }
}

void THiddenMainForm::Shutdown() {
  if (shutdownGuard_) return;
  shutdownGuard_ = true;
  if (AnyFormShowing()) {
    shutdownGuard_ = false;
    return;
  }
  for (KeptFormSlot& s : forms_) {
    if (!s.Form) continue;
    std::unique_ptr<KeptForm> form = std::move(s.Form);
    s.IdleCount = 0;
    try {
      form->Close();
    } catch (...) {
    }
  }
  // Closing dispatches messages: a request that arrived meanwhile may have
  // shown a form (or opened a dialog) again. The program then stays, as for
  // any 3024 while a form shows, and the user's work in it is not lost.
  if (!AnyFormShowing()) CloseWindow();
  shutdownGuard_ = false;
}

std::string THiddenMainForm::HandOverFileName() const { return WritableFileDir() + "/$KELVO$.INI"; }

void THiddenMainForm::WriteHandOverFile(win16::HGLOBAL block, win16::LPARAM requestNumber) {
  try {
    kelvo::WriteHandOverFile(HandOverFileName(), block, requestNumber, RequestSender());
  } catch (const std::exception& e) {
    ReportServiceError(e.what());
  }
}

win16::LRESULT THiddenMainForm::Dispatch(uint16_t m, win16::WPARAM w, win16::LPARAM l) {
  switch (m) {
    case msg::Shutdown:
      Shutdown();
      return 0;
    case msg::Reply:
      WriteHandOverFile(w, l);
      return 0;
    case msg::SwitchIni: {
      // The caller's bytes are Windows characters, as in every record.
      if (auto name = win16::ResolveFarCString(static_cast<uint32_t>(l), kMaxPathName)) {
        try {
          LoadIni(charset::AnsiToUtf8(*name));
        } catch (const std::exception& e) {
          ReportServiceError(e.what());
        }
        ReleaseTableSets();
      }
      return 0;
    }
    default:
      break;
  }
  if (IsSyncRequest(m)) return ServeSync(m, w, l);
  if (IsOpenerRequest(m)) ServeRequest(m, w, l);
  return 0;
}

win16::LRESULT THiddenMainForm::ServeSync(uint16_t m, win16::WPARAM w, win16::LPARAM l) {
  const SyncHandler* h = Services().Sync(m);
  if (h == nullptr) return 0;
  try {
    return (*h)(*this, w, l);
  } catch (const std::exception& e) {
    ReportServiceError(e.what());
  } catch (...) {
    ReportServiceError("Unbekannter Fehler in Anforderung " + std::to_string(m));
  }
  return 0;
}

void THiddenMainForm::ServeRequest(uint16_t m, win16::WPARAM w, win16::LPARAM l) {
  FormCall call;
  call.Service = this;
  call.Number = m;
  call.Caller = w;
  call.LParam = l;
  call.DocType = DocTypeOfRequest(m);
  call.Sender = RequestSender();

  if (m == msg::HideAdressForm) {
    // Only a form that exists can be hidden; it answers itself.
    if (!Form(KeptFormKind::Adress).Form) return;
  } else if (TakesFormRequest(m)) {
    if ((m == msg::Material || m == msg::Leistung || m == msg::Jumbo) && w == 0 && l == 1) {
      call.Request = PositionChoiceRequest();
      call.Caller = Handle();
    } else if (auto rec = win16::ResolveFarPointer(static_cast<uint32_t>(l), TFormRequest::Size)) {
      TFormRequest r;
      if (r.Read(rec->data(), rec->size())) {
        if (r.FilterText != 0)
          if (auto t = win16::ResolveFarPascalString(r.FilterText, 255)) call.FilterText = charset::AnsiToUtf8(*t);
        if (r.KundeNr != 0)
          if (auto t = win16::ResolveFarPascalString(r.KundeNr, 8)) call.KundeNr = charset::AnsiToUtf8(*t);
        call.Request = std::move(r);
      }
    }
    // Any other LParam leads to no record: the request counts as one
    // without a record, as nil does.
  } else if (m >= msg::KontoModal && m <= msg::Lieferant) {
    if (auto name = win16::ResolveFarPascalString(static_cast<uint32_t>(l), 255))
      call.IniName = charset::AnsiToUtf8(*name);
  } else if (m == msg::DokBuch) {
    if (auto rec = win16::ResolveFarPointer(static_cast<uint32_t>(l), TDokumentUebernahme::Size)) {
      TDokumentUebernahme d;
      if (d.Read(rec->data(), rec->size())) call.Dokument = std::move(d);
    }
  }

  std::optional<NestedLoop> nested;
  if (RunsNestedLoop(m)) nested.emplace(*this);
  std::optional<BusyFlag> busy;
  if (m == msg::LaOrt) busy.emplace(StorageBusy);
  if (m == msg::TransferToJournal) busy.emplace(JournalBusy);
  const bool enableAround = !TestMode && (m == msg::StoreDokument || m == msg::TransferToJournal || m == msg::DokBuch);
  struct EnableGuard {
    THiddenMainForm* f;
    ~EnableGuard() {
      if (f) f->SetWindowEnabled(false);
    }
  } enableGuard{enableAround ? this : nullptr};
  if (enableAround) SetWindowEnabled(true);

  bool taken = false;
  if (const FormOpener* opener = Services().Opener(m)) {
    try {
      taken = (*opener)(call);
    } catch (const std::exception& e) {
      ReportServiceError(e.what());
    } catch (...) {
      ReportServiceError("Unbekannter Fehler in Anforderung " + std::to_string(m));
    }
  }
  if (!taken) AnswerUnserved(call);
}

void THiddenMainForm::AnswerUnserved(const FormCall& call) {
  switch (call.Number) {
    case msg::HideAdressForm:
      return;
    case msg::StoreDokument:
      // Not stored; the block stays the caller's.
      win16::PostMessage(call.Caller, msg::StoreDokument, 0, static_cast<win16::LPARAM>(LowWord(call.LParam)));
      return;
    case msg::TransferToJournal: {
      // The request block is ours to free when the caller handed over its
      // own; a handle that cannot be a request block (at least 101 bytes)
      // or names another program's block is left alone.
      const win16::HGLOBAL h = LowWord(call.LParam);
      if (h != 0 && win16::GlobalSize(h) >= 101) FreeSentGlobal(h, call.Sender);
      win16::PostMessage(call.Caller, msg::TransferToJournal, 0, 0);
      return;
    }
    default:
      win16::PostMessage(call.Caller, msg::Reply, 0, call.Number);
      return;
  }
}

}  // namespace kelvo
