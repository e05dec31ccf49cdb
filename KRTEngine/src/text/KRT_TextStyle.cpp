/*
 * Holds the base font of a text style; a font that fails the kind check leaves the current one in
 * place.
 */
#include "text/KRT_TextStyle.h"

#include "scene/KRT_KindCheck.h"
#include "text/KRT_BaseFont.h"

KRT_TextStyle::KRT_TextStyle() = default;

KRT_TextStyle::~KRT_TextStyle() = default;

bool KRT_TextStyle::SetBaseFont(std::shared_ptr<KRT_BaseFont> font) {
    if (!KRT_KindCheck::Accepts(font, {BASEFONT}, L"TextStyle", L"SetBaseFont"))
        return false;
    m_spBaseFont = std::move(font);
    return true;
}
