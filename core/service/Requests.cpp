/*
 * Sorts message numbers into posted requests, sent requests and the rest, and keeps a separate
 * handler table for the first two. Setters and lookups apply the same number tests, so a number
 * that can be registered can also be looked up. Both tables are indexed by the distance from
 * msg::First, without a lock.
 */
#include "core/service/Requests.h"

#include <stdexcept>

namespace kelvo {

bool IsOpenerRequest(uint16_t n) {
  return (n >= msg::Adressen && n <= msg::SupplierCD) || (n >= msg::Dokument0 && n <= msg::Dokument4) ||
         (n >= msg::Projekt && n <= msg::TextDok) || (n >= msg::KontoModal && n <= msg::TextDok2) ||
         n == msg::Konto || n == msg::StoreDokument || n == msg::TransferToJournal || n == msg::DokBuch ||
         n == msg::HideAdressForm;
}

bool IsSyncRequest(uint16_t n) {
  return (n >= msg::SyncFirst && n <= msg::SyncLast) || n == msg::AddBestellEintrag || n == msg::DeleteBestellung;
}

int DocTypeOfRequest(uint16_t n) {
  if (n >= msg::Dokument0 && n <= msg::Dokument4) return n - msg::Dokument0;
  // No request number yields type 5 or 6.
  if (n == msg::Nachkalk) return 7;
  return -1;
}

void ServiceRegistry::SetOpener(uint16_t number, FormOpener opener) {
  if (!IsOpenerRequest(number)) throw std::invalid_argument("keine Formularanforderung: " + std::to_string(number));
  // The test has to come first, since a number below msg::First would index outside the table.
  openers_[number - msg::First] = std::move(opener);
}

void ServiceRegistry::SetSync(uint16_t number, SyncHandler handler) {
  if (!IsSyncRequest(number)) throw std::invalid_argument("keine synchrone Anforderung: " + std::to_string(number));
  syncs_[number - msg::First] = std::move(handler);
}

const FormOpener* ServiceRegistry::Opener(uint16_t number) const {
  if (!IsOpenerRequest(number)) return nullptr;
  const FormOpener& f = openers_[number - msg::First];
  // Points into the table itself: replacing or clearing the entry while the caller runs it would
  // destroy the running function.
  return f ? &f : nullptr;
}

const SyncHandler* ServiceRegistry::Sync(uint16_t number) const {
  if (!IsSyncRequest(number)) return nullptr;
  const SyncHandler& f = syncs_[number - msg::First];
  return f ? &f : nullptr;
}

void ServiceRegistry::Clear() {
  for (auto& f : openers_) f = nullptr;
  for (auto& f : syncs_) f = nullptr;
}

ServiceRegistry& Services() {
  static ServiceRegistry registry;
  return registry;
}

}  // namespace kelvo
