#include "text/KRT_TextStyle.h"

#include "KRTAssert.h"
#include "text/KRT_BaseFont.h"

KRT_TextStyle::KRT_TextStyle() = default;

KRT_TextStyle::~KRT_TextStyle() = default;

void KRT_TextStyle::SetBaseFont(std::shared_ptr<KRT_BaseFont> font) {
    KRT_ASSERT(font);
    if (font->GetObjectToken() != BASEFONT)
        KRT_ASSERT(false);
    m_spBaseFont = std::move(font);
}
