#pragma once
// The message numbers of the master-data service QUELM: the requests the
// suite's programs post or send to its hidden window, and the replies it
// posts back. Named here once, for the service itself, the suite link of
// the client programs, suitecall and the benchmarks.
//
// Posted form requests carry the caller's window in WParam and a far
// pointer to a TFormRequest (or nil) in LParam; the sent requests
// 3075 - 3083, 3095 and 3096 answer in the message result.
#include <cstdint>

namespace suitelink::msg {

inline constexpr uint16_t Shutdown = 3024;   // posted by a client that ends
inline constexpr uint16_t Reply = 3025;      // posted back: WParam block or 0, LParam request number
inline constexpr uint16_t SwitchIni = 3029;  // LParam: null-terminated name of the main INI
inline constexpr uint16_t Adressen = 3035;
inline constexpr uint16_t Floskel = 3036;
inline constexpr uint16_t Material = 3037;
inline constexpr uint16_t Leistung = 3038;
inline constexpr uint16_t Jumbo = 3039;
inline constexpr uint16_t SupplierCD = 3040;
inline constexpr uint16_t Dokument0 = 3044;  // 3044 - 3048: document types 0 - 4
inline constexpr uint16_t Dokument1 = 3045;
inline constexpr uint16_t Dokument2 = 3046;
inline constexpr uint16_t Dokument3 = 3047;
inline constexpr uint16_t Dokument4 = 3048;
inline constexpr uint16_t Projekt = 3050;
inline constexpr uint16_t Nachkalk = 3051;   // document type 7
inline constexpr uint16_t TextDok = 3052;
inline constexpr uint16_t KontoModal = 3054;  // 3054 - 3056: LParam the caller's main INI name
inline constexpr uint16_t LaOrt = 3055;
inline constexpr uint16_t Lieferant = 3056;
inline constexpr uint16_t TextDok2 = 3057;
inline constexpr uint16_t Konto = 3064;

// Sent: the synchronous data services.
inline constexpr uint16_t ReadAdresse = 3075;      // TAdressUebernahme
inline constexpr uint16_t ReadFloskel = 3076;      // TFloskelUebernahme
inline constexpr uint16_t ReadAltMaterial = 3077;  // TAltMaterial
inline constexpr uint16_t ReadAltLeistung = 3078;  // TAltLeistung
inline constexpr uint16_t ReadAltJumbo = 3079;     // TAltJumbo, header
inline constexpr uint16_t ReadAltJumboPos = 3080;  // TAltJumbo, position
inline constexpr uint16_t ReadPosition = 3081;     // TPosUebernahme; WParam: with long text
inline constexpr uint16_t ReadDokument = 3082;     // LParam: document key; answers a block
inline constexpr uint16_t DeleteDokument = 3083;   // LParam: document key
inline constexpr uint16_t AddBestellEintrag = 3095;  // TBestellEintrag
inline constexpr uint16_t DeleteBestellung = 3096;   // LParam holds a string[3]
inline constexpr uint16_t SyncFirst = ReadAdresse;   // 3075 - 3083 are sent
inline constexpr uint16_t SyncLast = DeleteDokument;

inline constexpr uint16_t StoreDokument = 3105;      // LParam low word: block; answered by a post of 3105
inline constexpr uint16_t TransferToJournal = 3106;  // LParam low word: block; answered by a post of 3106
inline constexpr uint16_t DokBuch = 3110;
inline constexpr uint16_t HideAdressForm = 3115;

inline constexpr uint16_t First = Shutdown;
inline constexpr uint16_t Last = HideAdressForm;

// The LParam of a Reply with WParam 0 when another caller took the form over.
inline constexpr int32_t ReplyTakenOver = 0x00010000;

}  // namespace suitelink::msg
