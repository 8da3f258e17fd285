// The synchronous services as handlers of the request service.
#include <memory>

#include "core/syncservices/SyncServices.h"
#include "platform/win16/FarPointer.h"

namespace kelvo::sync {

// One hidden window per process; its context is made on its first request
// (anew when another window takes its place, as in the tests).
SyncContext& ServiceContext(THiddenMainForm& form) {
  // Both live across requests. The owner is compared by address only, and a different form gets a
  // new context over its own table sets.
  static THiddenMainForm* owner = nullptr;
  static std::unique_ptr<SyncContext> ctx;
  if (!ctx || owner != &form) {
    // The span starts at slot 0 and needs the form's kTableSetCount slots to lie next to each
    // other in memory.
    std::span<TableSetSlot, kTableSetCount> sets(&form.TableSet(0), kTableSetCount);
    ctx = std::make_unique<SyncContext>(sets);
    owner = &form;
  }
  // 3029 may have switched the main INI since the last request.
  ctx->MainIni = form.MainIni.get();
  return *ctx;
}

namespace {

SyncContext& ContextOf(THiddenMainForm& form) { return ServiceContext(form); }

// An address that does not resolve gives an empty span, which the record services refuse with the
// answer 0.
std::span<uint8_t> RecordAt(win16::LPARAM l, std::size_t size) {
  auto rec = win16::ResolveFarPointer(static_cast<uint32_t>(l), size);
  return rec ? *rec : std::span<uint8_t>();
}

// The service is a template argument, so the lambda captures nothing and R::Size fixes how many
// bytes are resolved for it.
template <class R, win16::LRESULT (*F)(SyncContext&, std::span<uint8_t>)>
SyncHandler RecordHandler() {
  return [](THiddenMainForm& form, win16::WPARAM, win16::LPARAM l) -> win16::LRESULT {
    return F(ContextOf(form), RecordAt(l, R::Size));
  };
}

}  // namespace

void RegisterSyncServices(ServiceRegistry& r) {
  r.SetSync(msg::ReadAdresse, RecordHandler<TAdressUebernahme, ReadAdresse>());
  r.SetSync(msg::ReadFloskel, RecordHandler<TFloskelUebernahme, ReadFloskel>());
  r.SetSync(msg::ReadAltMaterial, RecordHandler<TAltMaterial, ReadAltMaterial>());
  r.SetSync(msg::ReadAltLeistung, RecordHandler<TAltLeistung, ReadAltLeistung>());
  r.SetSync(msg::ReadAltJumbo, RecordHandler<TAltJumbo, ReadAltJumbo>());
  r.SetSync(msg::ReadAltJumboPos, RecordHandler<TAltJumbo, ReadAltJumboPos>());
  // A nonzero wParam asks for the long text as well; with 0 no text block is allocated.
  r.SetSync(msg::ReadPosition, [](THiddenMainForm& form, win16::WPARAM w, win16::LPARAM l) -> win16::LRESULT {
    return ReadPosition(ContextOf(form), RecordAt(l, TPosUebernahme::Size), w != 0 ? LongText::Plain : LongText::None);
  });
  // The key is a Pascal string of at most 255 characters; an empty optional is answered with 0.
  r.SetSync(msg::ReadDokument, [](THiddenMainForm& form, win16::WPARAM, win16::LPARAM l) -> win16::LRESULT {
    return ReadDokument(ContextOf(form), win16::ResolveFarPascalString(static_cast<uint32_t>(l), 255));
  });
  r.SetSync(msg::DeleteDokument, [](THiddenMainForm& form, win16::WPARAM, win16::LPARAM l) -> win16::LRESULT {
    return DeleteDokument(ContextOf(form), win16::ResolveFarPascalString(static_cast<uint32_t>(l), 255));
  });
  r.SetSync(msg::AddBestellEintrag, RecordHandler<TBestellEintrag, AddBestellEintrag>());
  // Here lParam is no pointer but the supplier itself: length 3 in the low byte, then three
  // characters. "ABC" arrives as 0x43424103.
  r.SetSync(msg::DeleteBestellung, [](THiddenMainForm& form, win16::WPARAM, win16::LPARAM l) -> win16::LRESULT {
    return DeleteBestellung(ContextOf(form), static_cast<uint32_t>(l));
  });
}

}  // namespace kelvo::sync
