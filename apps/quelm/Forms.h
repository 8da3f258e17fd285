#pragma once
// The openers of the forms and the synchronous data services, put into the
// service registry at start-up (the service core reaches no form directly).
namespace quelm {

void RegisterFormOpeners();

}  // namespace quelm
