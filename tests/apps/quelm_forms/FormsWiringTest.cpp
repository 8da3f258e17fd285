// The forms as QUELM wires them to each other: the material form's supplier
// button opens the supplier form, whose "&Adressen" reaches the address form
// through the service that opened the material form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <sstream>

#include "apps/quelm/Forms.h"
#include "components/controls/Mokdbctl.h"
#include "core/service/Quelmain.h"
#include "core/service/Requests.h"
#include "core/ui/MessageBox.h"
#include "masterdata/address_gui/Adressen.h"
#include "masterdata/material_gui/MaterialForm.h"
#include "masterdata/supplier_gui/LiefererForm.h"
#include "platform/dos/DosPath.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/win16/GlobalMemory.h"
#include "platform/win16/Messages.h"
#include "tests/masterdata/address/AdrFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/SampleFirm.h"
#include "tests/support/TempDir.h"
#include "tools/kelvosetup/Setup.h"

namespace kelvo {
namespace {

// Runs the real form openers against a sample firm in a temporary directory. The message boxes,
// openers, supplier hook, program directory, message bus and global heap are process-wide, so
// TearDown resets each of them for the next test.
class FormsWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside a helper only leaves the helper, so this wrapper is what stops SetUp
    // as well.
    ASSERT_NO_FATAL_FAILURE(testsupport::StartSampleFirm(tmp_.path()));
    previous_ = ui::SetMessageBoxService(&boxes);
    boxes.SetDefault(ui::MsgResult::Yes);
    quelm::RegisterFormOpeners();
  }
  void TearDown() override {
    Services().Clear();
    // The hook is static and outlives the fixture unless it is cleared here.
    material::TMaterialForm::SelectLieferantHook() = nullptr;
    // Must happen before the fixture is destroyed, since the installed service is its member
    // `boxes`.
    ui::SetMessageBoxService(previous_);
    dos::SetProgramDir("");
    win16::SetMessageBus(nullptr);
    win16::SetGlobalHeap(nullptr);
  }
  std::string Ini() const { return tmp_.path() + "/tarvo.INI"; }

  rtl::FormatSettingsScope settings_{rtl::TFormatSettings::German()};
  testsupport::TempDir tmp_{"formswiring"};
  ui::RecordingMessageBox boxes;
  ui::MessageBoxService* previous_ = nullptr;
};

// Borrows the widget from the service's slot, which keeps ownership. An empty slot and a form of
// another type both give nullptr, because dynamic_cast passes null through.
template <class F>
F* KeptForm(THiddenMainForm& service, KeptFormKind kind) {
  auto* kept = dynamic_cast<catalogue::TKeptDataForm*>(service.Form(kind).Form.get());
  return kept ? dynamic_cast<F*>(kept->Widget()) : nullptr;
}

TEST_F(FormsWiring, TheMaterialFormsSupplierPickerTakesASupplierFromTheAddressForm) {
  THiddenMainForm service;
  FormCall call;
  call.Service = &service;
  call.Number = msg::Material;
  TFormRequest r;
  r.IniName = Ini();
  call.Request = r;
  const FormOpener* open = Services().Opener(msg::Material);
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE((*open)(call));
  auto* mat = KeptForm<material::TMaterialForm>(service, KeptFormKind::Material);
  ASSERT_NE(mat, nullptr);
  EXPECT_EQ(mat->Service, &service);

  std::string nr;
  bool reachedAddressForm = false;
  // Queued before the click below because that call returns only once the supplier form has
  // closed; the steps run in the event loop inside it. A failed ASSERT here leaves just the
  // lambda, so reachedAddressForm tells the outer test whether the steps got that far.
  QTimer::singleShot(0, [&] {
    auto* sup = mat->findChild<supplier::TLieferantForm*>();
    ASSERT_NE(sup, nullptr);
    EXPECT_TRUE(sup->isVisible());
    sup->Button_NeuClick();  // Neu: the next free number, then "&Adressen"
    ASSERT_TRUE(sup->Model().EditMode());
    nr = sup->Model().Table_Main.FieldByName("NR").AsString();
    sup->MOKDBEdit_AdrNr->setText("10005");
    // The same button as before, but in edit mode it asks for an address instead of starting a new
    // record.
    sup->Button_NeuClick();
    EXPECT_TRUE(sup->WaitingForAddress());
    auto* adr = KeptForm<address::TAdressForm>(service, KeptFormKind::Adress);
    ASSERT_NE(adr, nullptr);
    EXPECT_TRUE(adr->isVisible());
    EXPECT_EQ(adr->windowTitle(), "Auswahl des Lieferanten");
    EXPECT_EQ(adr->Core().Table_Main.FieldByName("KU_NR").AsString(), "10005");
    reachedAddressForm = true;
    adr->Core().Button_OkClick();  // the pick: 3025 (block, 3035) to the supplier form
    // The pick arrives as a posted message, so the supplier form goes on waiting until the queue
    // is pumped.
    win16::ProcessPostedMessages();
    EXPECT_FALSE(sup->WaitingForAddress());
    EXPECT_EQ(sup->Model().Table_Main.FieldByName("ADRNR").AsString(), "10005");
    sup->Button_OkClick();  // Sichern
    EXPECT_FALSE(sup->Model().EditMode()) << boxes.Texts();
    sup->Button_CancelClick();  // Zurück
  });
  mat->SpeedButton_LieferantClick();
  EXPECT_TRUE(reachedAddressForm);
  EXPECT_EQ(mat->findChild<supplier::TLieferantForm*>(), nullptr);  // made per call
  // The new supplier is stored and in the material form's supplier list.
  adrtest::Set s(tmp_.path() + "/QUELM", "LIEFERER.DBF");
  ASSERT_TRUE(s.apollo.Seek(nr)) << nr;
  EXPECT_EQ(s.Field("ADRNR"), "10005");
  bool listed = false;
  // rfind with position 0 tests for a prefix only: "70" matches a key "70 X" but not "170 X".
  for (const TStringItem& item : mat->Core().ViewState().FirstKeyItems)
    if (item.Key.rfind(nr, 0) == 0) listed = true;
  EXPECT_TRUE(listed) << nr;
  // Both forms go while the local service they point to still exists; `mat` dangles after the next
  // line.
  service.Form(KeptFormKind::Adress).Form.reset();
  service.Form(KeptFormKind::Material).Form.reset();
  QApplication::processEvents();
}

}  // namespace
}  // namespace kelvo
