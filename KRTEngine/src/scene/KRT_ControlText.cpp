/*
 * Writes and reads the text of a control channel's target. Both directions look up the target
 * through TextTarget, give up quietly when there is none, and hold the rebuild lock during the
 * access.
 */
#include "scene/KRT_ControlText.h"

#include "scene/KRT_IVisitor.h"
#include "text/KRT_Text.h"

namespace {

// Holds a text's rebuild lock for one scope.
class TextRebuildGuard {
public:
    // Unlocking in the destructor covers every way out of the scope, exceptions included. The text
    // must outlive the guard.
    explicit TextRebuildGuard(KRT_Text& text) : m_text(text) { m_text.LockTextForRebuild(); }
    ~TextRebuildGuard() { m_text.UnlockTextForRebuild(); }
    TextRebuildGuard(const TextRebuildGuard&) = delete;
    TextRebuildGuard& operator=(const TextRebuildGuard&) = delete;

private:
    KRT_Text& m_text;
};

} // namespace

void KRT_ControlText::Accept(KRT_IVisitor& visitor) {
    visitor.VisitControlText(SharedAs<KRT_ControlText>());
}

bool KRT_ControlText::IsTextKind(KRT_TOKEN token) {
    switch (token) {
    case TEXTCONTAINER:
    case TEXTCONTAINER2:
    case KRTTOKEN_TEXTCONTAINER3:
    case TEXT:
    case KRTTOKEN_TEXT2:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<KRT_Text> KRT_ControlText::TextTarget() const {
    return UsableTarget<KRT_Text>(IsTextKind, L"a text");
}

void KRT_ControlText::ExecuteControlChannel(const std::wstring& value) {
    const std::shared_ptr<KRT_Text> text = TextTarget();
    if (!text)
        return;
    TextRebuildGuard guard(*text);
    text->SetWText(value);
}

std::wstring KRT_ControlText::GetControlTargetValue() const {
    const std::shared_ptr<KRT_Text> text = TextTarget();
    if (!text)
        return {};
    // The returned string is built before the guard is destroyed, so the copy is made under the
    // lock.
    TextRebuildGuard guard(*text);
    return text->GetOwnWText();
}
