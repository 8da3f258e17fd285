// QUELM with a stand-in address form: 3035 shows it (taking it over from an
// earlier caller), 3115 hides it and answers 3025 (0, 3035); the sent
// request 3075 answers 1 while a form shows, else 2; 3076 answers 1 when the
// boxes, the "Datenfehler" dialogs and the printers are the Qt ones.
#include "apps/quelm/QuelmApp.h"
#include "core/keform_gui/KeFormWidget.h"
#include "core/options_gui/DirError.h"
#include "core/ui_gui/QtUi.h"
#include "platform/printer_qt/QtPrinter.h"
#include "core/service/Quelmain.h"
#include "platform/win16/Messages.h"

namespace {

class StubForm : public kelvo::TKeFormWidget {
 public:
  StubForm() : TKeFormWidget("TStubForm") { resize(200, 100); }
};

struct StubKept : kelvo::KeptForm {
  StubForm form;
  bool Showing() const override { return form.isVisible(); }
  void Close() override { form.hide(); }
};

void Register() {
  using namespace kelvo;
  Services().SetOpener(msg::Adressen, [](const FormCall& c) {
    KeptFormSlot& slot = c.Service->Form(KeptFormKind::Adress);
    slot.IdleCount = KeptFormIdleSeconds(KeptFormKind::Adress);
    if (!slot.Form) slot.Form = std::make_unique<StubKept>();
    auto& f = static_cast<StubKept&>(*slot.Form).form;
    f.SetCallerWnd(c.Caller);
    f.show();
    return true;
  });
  Services().SetOpener(msg::HideAdressForm, [](const FormCall& c) {
    auto& f = static_cast<StubKept&>(*c.Service->Form(KeptFormKind::Adress).Form).form;
    f.hide();
    win16::PostMessage(f.CallerWnd, msg::Reply, 0, msg::Adressen);
    return true;
  });
  Services().SetSync(3075, [](THiddenMainForm& s, win16::WPARAM, win16::LPARAM) -> win16::LRESULT {
    return s.AnyFormShowing() ? 1 : 2;
  });
  Services().SetSync(3076, [](THiddenMainForm&, win16::WPARAM, win16::LPARAM) -> win16::LRESULT {
    return dynamic_cast<ui::QtMessageBox*>(&ui::Messages()) && dynamic_cast<QtDirErrorDialogs*>(&DirErrors()) &&
                   dynamic_cast<printer::LazyQtPrinterService*>(&printer::Printers())
               ? 1
               : 2;
  });
}

}  // namespace

int main(int argc, char** argv) { return quelm::RunQuelm(argc, argv, Register); }
