/*
 * Holds the character containers of a text and of its shadow in two lists, and the text effects in
 * an array with one slot per effect kind. The effect setters go through SetEffect, which compares
 * the object's token with the kind the slot expects. Characters come in through AddContainerTo and
 * leave through HandOverCharacters or ClearAllContainerList. GetCharacterContainer looks
 * characters up by text position and allows for lists that hold no entry for blanks.
 */
#include "text/KRT_TextContainer.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_IGLNameRelease.h"
#include "scene/KRT_IVisitor.h"
#include "scene/KRT_KindCheck.h"
#include "text/KRT_ITextEffect.h"

#include <algorithm>

KRT_TextContainer::KRT_TextContainer() : KRT_Drawable(DRAWABLE_TEXT) {}

KRT_TextContainer::~KRT_TextContainer() = default;

void KRT_TextContainer::Accept(KRT_IVisitor& visitor) {
    visitor.VisitTextContainer(SharedAs<KRT_TextContainer>());
}

// A null effect or one of the wrong kind is refused before the slot is touched, so the previous
// effect stays in place. Passing null therefore cannot empty a slot.
bool KRT_TextContainer::SetEffect(EFFECT_SLOT slot, KRT_TOKEN kind,
                                  std::shared_ptr<KRT_ITextEffect> effect) {
    if (!effect || effect->GetObjectToken() != kind) {
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(
                112, L"TextContainer", L"effect slot %s: %s refused", GetTokenString(kind).c_str(),
                effect ? GetTokenString(effect->GetObjectToken()).c_str() : L"no object");
        return false;
    }
    m_effects[slot] = std::move(effect);
    return true;
}

// Slot and token must name the same kind: the slot says where the object is stored, the token what
// it is tested against. The setters below follow the same pairing.
bool KRT_TextContainer::SetTextFxAlpha(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_ALPHA, TEXT_EFFECT_ALPHA, std::move(effect));
}

bool KRT_TextContainer::SetTextFxScale(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_SCALE, TEXT_EFFECT_SCALE, std::move(effect));
}

bool KRT_TextContainer::SetTextFxRotate(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_ROTATE, TEXT_EFFECT_ROTATE, std::move(effect));
}

bool KRT_TextContainer::SetTextFxJitterPos(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_JITTERPOS, TEXT_EFFECT_JITTERPOS, std::move(effect));
}

bool KRT_TextContainer::SetTextFxJitterAlpha(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_JITTERALPHA, TEXT_EFFECT_JITTERALPHA, std::move(effect));
}

bool KRT_TextContainer::SetTextFxJitterScale(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_JITTERSCALE, TEXT_EFFECT_JITTERSCALE, std::move(effect));
}

bool KRT_TextContainer::SetTextFxColor(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_COLOR, TEXT_EFFECT_COLOR, std::move(effect));
}

bool KRT_TextContainer::SetTextFxArrange(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_ARRANGE, TEXT_EFFECT_ARRANGE, std::move(effect));
}

bool KRT_TextContainer::SetTextFxExplode(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_EXPLODE, TEXT_EFFECT_EXPLODE, std::move(effect));
}

bool KRT_TextContainer::SetTextFxSlide(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_SLIDE, TEXT_EFFECT_SLIDE, std::move(effect));
}

bool KRT_TextContainer::SetTextFxSize(std::shared_ptr<KRT_ITextEffect> effect) {
    return SetEffect(FX_SIZE, TEXT_EFFECT_SIZE, std::move(effect));
}

// The caller must pass TEXT_LIST or SHADOW_LIST, as the value is used directly as an array index.
const std::vector<std::shared_ptr<KRT_Container>>&
KRT_TextContainer::List(unsigned int list) const {
    KRT_ASSERT(list == TEXT_LIST || list == SHADOW_LIST);
    return m_containerLists[list];
}

// Returns 1 when the container was stored and 0 when the list number or the kind check refused it.
// Both checks come first, because the pointer is moved into the list afterwards.
int KRT_TextContainer::AddContainerTo(unsigned int list, std::shared_ptr<KRT_Container> container) {
    if (list != TEXT_LIST && list != SHADOW_LIST) {
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(112, L"TextContainer", L"character container: list %u refused", list);
        return 0;
    }
    if (!KRT_KindCheck::Accepts(container, {CHARACTER_CONTAINER, CONTAINER_START}, L"TextContainer",
                                L"character container"))
        return 0;
    m_containerLists[list].push_back(std::move(container));
    return 1;
}

// Appends to whatever the caller's vector already holds, one whole list after the other.
void KRT_TextContainer::HandOverCharacters(
    std::vector<std::shared_ptr<KRT_Container>>& characters) {
    for (std::vector<std::shared_ptr<KRT_Container>>& list : m_containerLists) {
        for (std::shared_ptr<KRT_Container>& character : list)
            characters.push_back(std::move(character));
        // Moving leaves null pointers behind that would still count as characters, so the list is
        // emptied.
        list.clear();
    }
}

size_t KRT_TextContainer::GetContainerCount(unsigned int list) const {
    return List(list).size();
}

// An index past the end of the list gives null.
std::shared_ptr<KRT_Container> KRT_TextContainer::GetContainerAt(unsigned int list,
                                                                 size_t index) const {
    const std::vector<std::shared_ptr<KRT_Container>>& containers = List(list);
    return index < containers.size() ? containers[index] : nullptr;
}

// Turns a text position into a list position. With skipBlanks, kinds other than TEXT and
// KRTTOKEN_TEXT2 subtract the blanks before index: in "a b", index 2 has one blank before it and
// becomes 1, while index 1 is itself a blank and yields null. The two excepted kinds use the index
// unchanged.
std::shared_ptr<KRT_Container>
KRT_TextContainer::GetCharacterContainer(size_t index, bool skipBlanks, bool shadow) const {
    const auto isBlank = [](wchar_t c) { return c == L'\n' || c == L' '; };
    size_t position = index;
    const KRT_TOKEN kind = GetObjectToken();
    if (skipBlanks && kind != TEXT && kind != KRTTOKEN_TEXT2) {
        // Positions past the end of the text have no blank to skip.
        const size_t scanned = std::min(index, m_wsText.size());
        if (index < m_wsText.size() && isBlank(m_wsText[index]))
            return nullptr;
        const auto blanksBefore = std::count_if(
            m_wsText.begin(), m_wsText.begin() + static_cast<ptrdiff_t>(scanned), isBlank);
        // Never more blanks than positions before index, so this cannot wrap.
        position -= static_cast<size_t>(blanksBefore);
    }
    return GetContainerAt(shadow ? SHADOW_LIST : TEXT_LIST, position);
}

// While the release queue is not accepting, the lists keep their characters.
void KRT_TextContainer::ClearAllContainerList() {
    // While a render device is up, a geometry destroyed with its character hands its
    // buffer names to the device's release queue, drained on the rendering thread.
    if (!KRT_IGLNameRelease::IsAccepting())
        return;
    for (std::vector<std::shared_ptr<KRT_Container>>& containers : m_containerLists)
        containers.clear();
}
