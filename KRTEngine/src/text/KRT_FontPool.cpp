/*
 * Turns a text into containers laid out along x, one per character the font accepts, for the text
 * itself and for its shadow. PrepareTextForRendering resets the text, then for each list with a
 * style gets a font from PrepareFont and lets ConvertTextToContainerList build the characters.
 * PrepareFont looks in the shared object pool first and otherwise calls the maker for the style's
 * render kind, while Remember keeps the order of use and drops the oldest font. Both lists add to
 * the same character charge and glyph bounds, so the reset must come before the first of them.
 */
#include "text/KRT_FontPool.h"

#include "FTFont.h"
#include "FTGLPolygonFont.h"
#include "FTGLTextureFont.h"
#include "FTGlyph.h"
#include "FTGlyphContainer.h"
#include "FTRasterWorkArea.h"
#include "FTTextureGlyph.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_Material.h"
#include "scene/KRT_MaterialF.h"
#include "KRTError.h"
#include "scene/KRT_ObjectPool.h"
#include "scene/KRT_Texture.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_ZSortOffFunc.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextRebuildGuard.h"
#include "text/KRT_TextStyle.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace font_pool {

// The colour of one character: always a new object, so that effects can change it.
std::shared_ptr<KRT_Color> ShadowColour(const KRT_Text& text, KRT_IFactory& factory) {
    if (text.GetShadowUseMaterial()) {
        std::shared_ptr<KRT_MaterialF> material = factory.CreateMaterial();
        material->SetAmbient(text.GetShadowColor());
        material->SetDiffuse(text.GetShadowColor());
        material->SetAlpha(text.GetShadowAlpha());
        return material;
    }
    std::shared_ptr<KRT_ColorF> colour = factory.CreateColor();
    colour->SetDiffuse(text.GetShadowColor());
    colour->SetAlpha(text.GetShadowAlpha());
    return colour;
}

std::shared_ptr<KRT_Color> TextColour(const KRT_Container* parent, KRT_IFactory& factory) {
    const std::shared_ptr<KRT_Color> own = parent ? parent->GetColor() : nullptr;
    // Without a parent, or with a parent that has no colour, the character is white.
    if (!own) {
        std::shared_ptr<KRT_ColorF> colour = factory.CreateColor();
        colour->SetDiffuse({1.0f, 1.0f, 1.0f});
        return colour;
    }
    const auto* material = own->GetObjectToken() == MATERIAL_F
                               ? dynamic_cast<const KRT_Material*>(own.get())
                               : nullptr;
    // Anything but a material passes on its diffuse colour and alpha only.
    if (material == nullptr) {
        std::shared_ptr<KRT_ColorF> colour = factory.CreateColor();
        colour->SetDiffuse(own->GetDiffuse());
        colour->SetAlpha(own->GetAlpha());
        return colour;
    }
    std::shared_ptr<KRT_MaterialF> copy = factory.CreateMaterial();
    copy->SetAmbient(material->GetAmbient());
    copy->SetDiffuse(material->GetDiffuse());
    copy->SetAlpha(material->GetAlpha());
    copy->SetSpecular(material->GetSpecular());
    copy->SetEmission(material->GetEmission());
    copy->SetShininess(material->GetShininess());
    return copy;
}

// The page a texture glyph lies on; empty for other glyphs.
std::shared_ptr<KRT_Texture> PageTexture(const FTFont& font, const FTGlyph& glyph) {
    const auto* textureFont = dynamic_cast<const FTGLTextureFont*>(&font);
    const auto* textureGlyph = dynamic_cast<const FTTextureGlyph*>(&glyph);
    // Both casts must succeed: the glyph knows only its page number, and the font holds the pages.
    if (textureFont == nullptr || textureGlyph == nullptr)
        return nullptr;
    return textureFont->GetFontTextureAt(textureGlyph->GetPageIndex());
}

// The textures of a character: its glyph's page for texture glyphs, else the text's own.
void AddTextures(KRT_Container& character, const KRT_Container* parent, int32_t renderKind,
                 const FTFont& font, const FTGlyph& glyph) {
    if (renderKind == KRT_TextStyle::RENDER_TEXTURE) {
        if (std::shared_ptr<KRT_Texture> page = PageTexture(font, glyph))
            character.AddTexture(std::move(page));
        // Returns even when no page was found, so that a texture glyph does not take the parent's
        // textures instead.
        return;
    }
    if (parent == nullptr)
        return;
    for (int slot = 0; slot < parent->GetTextureCount(); ++slot)
        if (const std::shared_ptr<KRT_Texture>& texture = parent->GetTexture(slot))
            character.AddTexture(texture);
}

// What a character takes over from the text's container besides its colour and textures.
void CopyContainerSettings(KRT_Container& character, const KRT_Container& parent,
                           KRT_IFactory& factory) {
    // Mode and value are set only once the character has accepted a mask function of its own; mode
    // 0 needs none.
    if (parent.GetMaskMode() != 0 && character.SetMaskFunc(factory.CreateMaskFunc())) {
        character.SetMaskMode(parent.GetMaskMode());
        character.SetMaskValue(parent.GetMaskValue());
    }
    if (parent.GetExpert())
        character.SetExpert(parent.GetExpert());
    if (parent.GetWindowMask())
        character.SetWindowMask(parent.GetWindowMask());
}

std::map<int32_t, KRT_FontPool::FontMaker> EngineMakers() {
    std::map<int32_t, KRT_FontPool::FontMaker> makers;
    makers[KRT_TextStyle::RENDER_POLYGON] = [](const std::shared_ptr<KRT_BaseFont>& base,
                                               FTRasterWorkArea&) {
        return std::make_shared<FTGLPolygonFont>(base);
    };
    // The texture fonts made here are all given the one work area the pool owns; the polygon maker
    // ignores it.
    makers[KRT_TextStyle::RENDER_TEXTURE] = [](const std::shared_ptr<KRT_BaseFont>& base,
                                               FTRasterWorkArea& workArea) {
        return std::make_shared<FTGLTextureFont>(base, workArea);
    };
    return makers;
}

} // namespace font_pool

using namespace font_pool;

KRT_FontPool::KRT_FontPool() : KRT_FontPool(EngineMakers()) {}

// The makers decide which render kinds the pool can serve; for a kind without one PrepareFont
// returns null.
KRT_FontPool::KRT_FontPool(std::map<int32_t, FontMaker> makers)
    : m_makers(std::move(makers)), m_rasterWorkArea(std::make_unique<FTRasterWorkArea>()) {}

KRT_FontPool::~KRT_FontPool() = default;

std::wstring KRT_FontPool::FontKey(const KRT_TextStyle& style) {
    // For render kind 1, a font with hash 77 gets FONT*1*77, and one without a hash gets FONT*1*0*
    // and its address. The two forms cannot meet, since a hash of 0 never takes the first. The
    // render kind is part of the key because one base font yields a different font object for each
    // kind.
    std::wstring key = L"FONT*" + std::to_wstring(style.GetRenderKind()) + L"*";
    const std::shared_ptr<KRT_BaseFont>& font = style.GetBaseFont();
    const uint32_t hash = font ? font->GetHash() : 0;
    if (hash != 0)
        return key + std::to_wstring(hash);
    return key + L"0*" + std::to_wstring(reinterpret_cast<std::uintptr_t>(font.get()));
}

std::shared_ptr<FTFont> KRT_FontPool::PrepareFont(const KRT_TextStyle& style) {
    const std::shared_ptr<KRT_BaseFont>& baseFont = style.GetBaseFont();
    if (!baseFont)
        return nullptr;
    const std::wstring key = FontKey(style);
    // Without an object pool each call makes a new font, which is neither pooled nor remembered.
    const bool pooled = KRT_ObjectPool::KRT_ObjectPoolClass::getSingletonPtr() != nullptr;
    if (pooled && KRT_ObjectPool::Exist(key))
        if (auto font = std::dynamic_pointer_cast<FTFont>(KRT_ObjectPool::GetFontObject(key))) {
            // A hit counts as use too and moves the font to the young end of the order.
            Remember(key);
            return font;
        }

    const auto maker = m_makers.find(style.GetRenderKind());
    if (maker == m_makers.end() || !maker->second)
        return nullptr;
    std::shared_ptr<FTFont> font = maker->second(baseFont, *m_rasterWorkArea);
    // A font that reports an error is returned but not pooled, so the next call for it runs the
    // maker again.
    if (font && font->Error() == 0) {
        font->Depth(20.0f);
        // Remembered only when the pool took it, so that the order lists keys the pool has
        // accepted.
        if (pooled && KRT_ObjectPool::AddObject(key, font))
            Remember(key);
    }
    return font;
}

void KRT_FontPool::Remember(const std::wstring& key) {
    std::wstring dropped;
    {
        // The lock covers the order list alone; it is released before the object pool and the log
        // are called.
        const std::lock_guard guard(m_orderLock);
        // Removing the key first keeps it in the list once. With room for three, A B C becomes B C
        // A when A is used again, and a new D then drops B.
        m_fontOrder.remove(key);
        m_fontOrder.push_back(key);
        if (m_fontOrder.size() <= MAX_POOLED_FONTS)
            return;
        // Each call adds at most one key, so dropping one is enough to be back at the limit.
        dropped = std::move(m_fontOrder.front());
        m_fontOrder.pop_front();
    }
    KRT_ObjectPool::RemoveObject(dropped);
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(600, L"FontPool", L"Font %s let go: at most %u fonts are kept",
                         dropped.c_str(), static_cast<unsigned>(MAX_POOLED_FONTS));
}

bool KRT_FontPool::PrepareTextForRendering(std::shared_ptr<KRT_Text> text,
                                           std::shared_ptr<KRT_Container> parent) {
    if (!text)
        return false;
    const KRT_TextRebuildGuard guard(*text);
    text->ClearAllContainerList();
    // Given back before building, so that the characters just cleared do not count against the new
    // ones.
    text->CharacterCharge().Release();
    // The bounds describe the characters built now: a text that shrinks must not keep the
    // bounds of its longer past. Both lists add to them.
    text->SetHighestGlyphTop(0.0f);
    text->SetLowestGlyphBottom(0.0f);
    // ConvertTextToContainerList only ever raises this count, so it has to start from none.
    text->SetBuiltCharacters(0);
    if (text->GetOwnWText().empty()) {
        text->SetNeedToRebuildGlyphs(false);
        return true;
    }
    bool converted = true;
    for (unsigned int list : {KRT_TextContainer::TEXT_LIST, KRT_TextContainer::SHADOW_LIST}) {
        const std::shared_ptr<KRT_TextStyle> style = text->GetTextStyle(list);
        // A list without a style, or whose font cannot be had, is left empty and does not make the
        // result false.
        if (!style)
            continue;
        if (const std::shared_ptr<FTFont> font = PrepareFont(*style))
            converted = ConvertTextToContainerList(*text, *font, list, parent);
    }
    text->SetHasShadow(text->GetTextStyle(KRT_Text::SHADOW_STYLE) != nullptr);
    // Cleared even if a font was missing; a changed string in SetWText raises it again.
    text->SetNeedToRebuildGlyphs(false);
    return converted;
}

bool KRT_FontPool::ConvertTextToContainerList(KRT_Text& text, FTFont& font, unsigned int list,
                                              const std::shared_ptr<KRT_Container>& parent) {
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    const std::shared_ptr<KRT_TextStyle> style = text.GetTextStyle(list);
    const int32_t renderKind = style ? style->GetRenderKind() : KRT_TextStyle::RENDER_POLYGON;
    // Carries on from the list built before, so the bounds end up covering text and shadow. As
    // they start at 0, they always include the baseline: glyphs reaching from 2 to 9 give a top of
    // 9 and a bottom of 0.
    float highestTop = text.GetHighestGlyphTop();
    float lowestBottom = text.GetLowestGlyphBottom();

    // The characters are drawn without depth sorting among themselves.
    if (parent) {
        std::shared_ptr<KRT_ZSortOffFunc> zSortOff = factory.CreateZSortOffFunc();
        zSortOff->SetZSortOff(true);
        parent->SetZSortOffFunc(zSortOff);
    }

    // A text keeps at most MAX_TEXT_CHARACTERS (KRT_Text::SetWText).
    const std::wstring& characters = text.GetOwnWText();
    // A pooled font's pages are held by every scene whose texts use them: a scene whose
    // budget cannot hold them builds no characters with the font (logged once).
    const auto* textureFont = dynamic_cast<const FTGLTextureFont*>(&font);
    const bool pagesHeld = !textureFont || textureFont->ChargeCurrentScene();
    // The scene's budget may grant fewer (it logs the shortfall); what is charged and not
    // built is given back.
    KRT_BudgetCharge& charge = text.CharacterCharge();
    // Bounded by the string's length, as the loop indexes the string up to what is granted. Zero
    // is wanted when the pages are not held, and the loop then does not run.
    const size_t wanted = pagesHeld ? std::min(characters.size(), MAX_TEXT_CHARACTERS) : 0;
    const auto built = static_cast<size_t>(charge.Grow(wanted));
    size_t made = 0;
    float penX = 0.0f;
    for (size_t at = 0; at < built; ++at) {
        // Read from the text's own string, which SetBuiltCharacters does not shorten, so the first
        // list's result cannot cut the second.
        const wchar_t character = characters[at];
        const auto code = static_cast<uint32_t>(character);
        // A character the font refuses takes no container and does not move the pen.
        if (!font.CheckGlyph(code))
            continue;
        const FTGlyphContainer* glyphs = font.GetGlyphContainer();
        const FTGlyph* glyph = glyphs ? glyphs->Glyph(code) : nullptr;

        std::shared_ptr<KRT_Container> container = factory.CreateContainer();
        std::shared_ptr<KRT_TransformationFGL> transformation = factory.CreateTransformation();
        // Advances of 10 and 6 with a spacing of 1 put the first three characters at 0, 11 and 18.
        transformation->SetPosition({penX, 0.0f, 0.0f});
        container->SetTransformation(transformation);
        const float advance = font.CharAdvanceX(code);
        penX += advance + text.GetCharSpacing();
        // The node keeps the bare advance; the spacing goes into the pen position only.
        auto node = std::make_shared<KRT_CharNode>(advance, 0.0f, code);
        container->SetDrawableObject(node);

        // Without a glyph the character still has its container, node and advance, but no
        // geometry, colour or effect on the bounds.
        if (glyph != nullptr) {
            highestTop = std::max(highestTop, glyph->BBox().upperY);
            lowestBottom = std::min(lowestBottom, glyph->BBox().lowerY);
            node->SetGeometry(glyph->GetGeometry());
            AddTextures(*container, parent.get(), renderKind, font, *glyph);
            if (parent)
                CopyContainerSettings(*container, *parent, factory);
            container->SetColor(list == KRT_TextContainer::SHADOW_LIST
                                    ? ShadowColour(text, factory)
                                    : TextColour(parent.get(), factory));
        }
        text.AddContainerTo(list, container);
        ++made;
    }
    // If 10 characters are wanted, 8 granted and 7 made, one is given back here. The count passed
    // on below is 8, since it measures positions in the string and not containers.
    charge.Shrink(built - made);
    // The effects walk the characters built by either list, no further.
    text.SetBuiltCharacters(std::max(text.GetWText().size(), built));
    // Written back for the other list to start from.
    text.SetHighestGlyphTop(highestTop);
    text.SetLowestGlyphBottom(lowestBottom);
    return true;
}
