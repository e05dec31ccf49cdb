#pragma once
// The check behind the typed setters of the scene classes. Packages name what goes into
// their slots, so an empty reference or an object of a kind the slot does not take is
// refused with a log line (112, "Object mismatch") rather than stopping the program.
#include "scene/KRT_Base.h"

#include <initializer_list>
#include <memory>

namespace KRT_KindCheck {

constexpr unsigned int kLogMismatch = 112;

// True when object is there and of one of kinds; otherwise logs under module, naming the
// setter and the kind it was handed, and answers false.
bool Accepts(const std::shared_ptr<KRT_Base>& object, std::initializer_list<KRT_TOKEN> kinds,
             const wchar_t* module, const wchar_t* setter);

} // namespace KRT_KindCheck
