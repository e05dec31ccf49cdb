#pragma once
// A text whose characters are containers of their own, so that layout and text effects
// can move, turn, scale and fade each one: list 0 holds the characters of the text, list 1
// those of its shadow. The characters of a text container come ready-made from the scene
// file, without containers for spaces and line feeds.
#include "scene/KRT_Drawable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KRT_Container;
class KRT_ITextEffect;

class KRT_TextContainer : public KRT_Drawable {
public:
    static constexpr unsigned int TEXT_LIST = 0;
    static constexpr unsigned int SHADOW_LIST = 1;

    KRT_TextContainer();
    ~KRT_TextContainer() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return KRTTOKEN_TEXTCONTAINER3; }
    bool IsLeaf() const override { return false; }
    bool GetIs2d() const override { return false; }
    bool GetTransparent() const override { return false; }

    // Plain accessors: neither touches a rebuild flag.
    const std::wstring& GetWText() const { return m_wsText; }
    void SetWText(const std::wstring& text) { m_wsText = text; }
    const std::string& GetText() const { return m_sText; }
    void SetText(const std::string& text) { m_sText = text; }

    void SetHasShadow(bool hasShadow) { m_bHasShadow = hasShadow; }
    bool HasShadow() const { return m_bHasShadow; }

    // Each setter accepts only its own kind of effect: another kind or none (a file can
    // name either) is refused with a log line, false, and the slot keeps what it held.
    bool SetTextFxAlpha(std::shared_ptr<KRT_ITextEffect> effect);
    bool SetTextFxScale(std::shared_ptr<KRT_ITextEffect> effect);
    bool SetTextFxRotate(std::shared_ptr<KRT_ITextEffect> effect);
    bool SetTextFxJitterPos(std::shared_ptr<KRT_ITextEffect> effect);
    bool SetTextFxJitterAlpha(std::shared_ptr<KRT_ITextEffect> effect);
    bool SetTextFxJitterScale(std::shared_ptr<KRT_ITextEffect> effect);
    bool SetTextFxColor(std::shared_ptr<KRT_ITextEffect> effect);
    bool SetTextFxArrange(std::shared_ptr<KRT_ITextEffect> effect);
    bool SetTextFxExplode(std::shared_ptr<KRT_ITextEffect> effect);
    bool SetTextFxSlide(std::shared_ptr<KRT_ITextEffect> effect);
    bool SetTextFxSize(std::shared_ptr<KRT_ITextEffect> effect);
    std::shared_ptr<KRT_ITextEffect> GetTextFxAlpha() const { return m_effects[FX_ALPHA]; }
    std::shared_ptr<KRT_ITextEffect> GetTextFxScale() const { return m_effects[FX_SCALE]; }
    std::shared_ptr<KRT_ITextEffect> GetTextFxRotate() const { return m_effects[FX_ROTATE]; }
    std::shared_ptr<KRT_ITextEffect> GetTextFxJitterPos() const { return m_effects[FX_JITTERPOS]; }
    std::shared_ptr<KRT_ITextEffect> GetTextFxJitterAlpha() const {
        return m_effects[FX_JITTERALPHA];
    }
    std::shared_ptr<KRT_ITextEffect> GetTextFxJitterScale() const {
        return m_effects[FX_JITTERSCALE];
    }
    std::shared_ptr<KRT_ITextEffect> GetTextFxColor() const { return m_effects[FX_COLOR]; }
    std::shared_ptr<KRT_ITextEffect> GetTextFxArrange() const { return m_effects[FX_ARRANGE]; }
    std::shared_ptr<KRT_ITextEffect> GetTextFxExplode() const { return m_effects[FX_EXPLODE]; }
    std::shared_ptr<KRT_ITextEffect> GetTextFxSlide() const { return m_effects[FX_SLIDE]; }
    std::shared_ptr<KRT_ITextEffect> GetTextFxSize() const { return m_effects[FX_SIZE]; }

    // Appends a container to list 0 or 1 and answers 1. Another list, no container or an
    // object of another kind (a file can name any of these) is refused with a log line and 0.
    int AddContainerTo(unsigned int list, std::shared_ptr<KRT_Container> container);
    size_t GetContainerCount(unsigned int list) const;
    // Empty when index is not below the size of the list.
    std::shared_ptr<KRT_Container> GetContainerAt(unsigned int list, size_t index) const;
    // The container of the character at text position index, from the shadow list or the
    // text list. With skipBlanks, a text container has no container for a space or line
    // feed: empty for those, and later positions are counted without them.
    std::shared_ptr<KRT_Container> GetCharacterContainer(size_t index, bool skipBlanks,
                                                         bool shadow) const;
    // Drops both lists while a render device is up, so that the characters' buffers are
    // freed on the rendering thread; does nothing without one.
    void ClearAllContainerList();
    // Moves both lists to the back of characters, leaving them empty: a container that
    // holds the last reference to this text releases a long chain of texts inside
    // characters in a loop rather than by nested destructors.
    void HandOverCharacters(std::vector<std::shared_ptr<KRT_Container>>& characters);

    // True the first time an update pass (numbered pass) asks, false after: a text named
    // by several containers is laid out, moved by its effects and given render nodes once
    // a pass, not once for each container that names it.
    bool FirstVisitInPass(uint64_t pass) {
        if (m_uiVisitedInPass == pass)
            return false;
        m_uiVisitedInPass = pass;
        return true;
    }

private:
    // The effect slots, in the order they are stored and released.
    enum EFFECT_SLOT : size_t {
        FX_ALPHA,
        FX_SCALE,
        FX_ROTATE,
        FX_JITTERPOS,
        FX_JITTERALPHA,
        FX_JITTERSCALE,
        FX_COLOR,
        FX_ARRANGE,
        FX_EXPLODE,
        FX_SLIDE,
        FX_SIZE,
        FX_SLOT_COUNT,
    };

    bool SetEffect(EFFECT_SLOT slot, KRT_TOKEN kind, std::shared_ptr<KRT_ITextEffect> effect);
    const std::vector<std::shared_ptr<KRT_Container>>& List(unsigned int list) const;

    std::array<std::vector<std::shared_ptr<KRT_Container>>, 2> m_containerLists;
    std::string m_sText;
    std::wstring m_wsText;
    // Destroyed from the last slot to the first.
    std::array<std::shared_ptr<KRT_ITextEffect>, FX_SLOT_COUNT> m_effects;
    bool m_bHasShadow = false;
    uint64_t m_uiVisitedInPass = 0;
};
