#pragma once
// A document list in a slot of the service's kept forms.
#include <memory>
#include <utility>

#include "core/service/Quelmain.h"

namespace kelvo::docs {

template <class Form>
class KeptDocForm : public KeptForm {
 public:
  explicit KeptDocForm(std::unique_ptr<Form> form) : form_(std::move(form)) {}
  bool Showing() const override { return form_ && form_->Showing(); }
  void Close() override {
    if (form_) form_->Hide();
  }
  Form* Get() const { return form_.get(); }

 private:
  std::unique_ptr<Form> form_;
};

// The form in SLOT, created with MAKE when the slot is empty or holds
// another kind.
template <class Form, class Make>
Form* KeptFormIn(KeptFormSlot& slot, const Make& make) {
  if (auto* k = dynamic_cast<KeptDocForm<Form>*>(slot.Form.get())) return k->Get();
  std::unique_ptr<Form> f = make();
  Form* raw = f.get();
  slot.Form = std::make_unique<KeptDocForm<Form>>(std::move(f));
  return raw;
}

}  // namespace kelvo::docs
