#pragma once
// The supplier form's own rules, without widgets: the main INI's list of
// suppliers with alternative material numbers ("AltMatNrSuche"), the delete
// of a supplier with its entry in that list, and the address pick's reply.
//
// The list is a text of supplier numbers separated by ";". Entries are
// compared whole (a hand-edited "1234;5" does not hold "234"), and a list
// that would no longer fit its INI value is refused, never cut.
//
// Texts are UTF-8. One thread: the GUI thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win16/Types.h"

namespace db {
class TApollo;
}

namespace kelvo::supplier {

inline constexpr std::uint16_t kRequestLieferant = 3056;
inline constexpr std::size_t kAltNrMaxLength = 255;

inline constexpr const char* kLockMessage =
    "Dieser Lieferant  wird gerade von einem anderen Anwender bearbeitet.\r\n"
    "Sie müssen warten bis er die Bearbeitung beendet hat.";

// NR is an entry of LIST (blanks around entries and NR do not count).
bool AltNrContains(std::string_view list, std::string_view nr);

struct TAltNrEdit {
  bool Ok = true;
  bool Changed = false;
  std::string List;     // the new list (the old one when not Ok)
  std::string Message;  // when not Ok (German)
};
// LIST with NR added at the end (unchanged when it is there already).
TAltNrEdit AltNrAdd(std::string_view list, std::string_view nr);
// LIST without NR (every entry equal to it); the other entries as they were.
TAltNrEdit AltNrRemove(std::string_view list, std::string_view nr);
// The save of a supplier: its check box CHECKED against the list.
TAltNrEdit AltNrApply(std::string_view list, std::string_view nr, bool checked);

struct TSupplierDelete {
  bool Ok = false;
  std::string Message;  // lock message when not Ok
  std::string Nr;       // the number of the supplier deleted
  TAltNrEdit List;      // the list without it
};
// Deletes the current supplier of APOLLO (LIEFERER); the number is taken
// before the delete, which moves the table on to the next supplier.
TSupplierDelete DeleteSupplier(db::TApollo& apollo, std::string_view list);

// What a 3025 that reaches the supplier form means.
struct TAddressReply {
  bool EndsWait = false;    // the address form has answered (or was taken over)
  bool HasAddress = false;  // ADRNR and NAME are to be filled
  std::string KuNr;
  std::string FaTitel;
};
// WAITING: the form opened the address form and waits. A block is read and
// freed only when it is the address pick registered for window SELF; any
// other handle is left alone.
TAddressReply ReceiveAddressReply(bool waiting, win16::HWND self, win16::WPARAM wParam, win16::LPARAM lParam);

}  // namespace kelvo::supplier
