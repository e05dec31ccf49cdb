#pragma once
// Which base font a text (or its shadow) is drawn with and as which kind of glyphs.
#include "scene/KRT_Base.h"

#include <cstdint>
#include <memory>

class KRT_BaseFont;

class KRT_TextStyle : public KRT_Base {
public:
    enum RENDER_KIND : int32_t {
        RENDER_POLYGON = 0,
        RENDER_TEXTURE = 1,
    };

    KRT_TextStyle();
    ~KRT_TextStyle() override;

    KRT_TOKEN GetObjectToken() const override { return NONE; }
    bool IsLeaf() const override { return false; }

    // Only a base font is accepted: anything else, an empty reference included, is refused
    // (false, logged) and the style keeps its font.
    bool SetBaseFont(std::shared_ptr<KRT_BaseFont> font);
    std::shared_ptr<KRT_BaseFont> GetBaseFont() const { return m_spBaseFont; }
    void SetRenderKind(int32_t kind) { m_iRenderKind = kind; }
    int32_t GetRenderKind() const { return m_iRenderKind; }

private:
    int32_t m_iRenderKind = RENDER_POLYGON;
    std::shared_ptr<KRT_BaseFont> m_spBaseFont;
};
