/*
 * Checks an object's kind token against a list of accepted kinds and logs the reason for a
 * refusal, naming the setter that asked.
 */
#include "scene/KRT_KindCheck.h"

#include "KRTError.h"

#include <algorithm>
#include <string>

namespace KRT_KindCheck {

bool Accepts(const std::shared_ptr<KRT_Base>& object, std::initializer_list<KRT_TOKEN> kinds,
             const wchar_t* module, const wchar_t* setter) {
    // Null has to be ruled out before the token is read.
    if (!object) {
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(kLogMismatch, module, L"%s refused: no object",
                                               setter);
        return false;
    }
    const KRT_TOKEN kind = object->GetObjectToken();
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end())
        return true;
    // Logging is optional: without an error singleton the refusal is still returned.
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(kLogMismatch, module,
                                           L"%s refused: an object of kind %s", setter,
                                           GetTokenString(kind).c_str());
    return false;
}

} // namespace KRT_KindCheck
