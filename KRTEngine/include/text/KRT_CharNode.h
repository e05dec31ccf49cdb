/*
 * Pairs one character's shared glyph geometry with the values for placing it in a line. The
 * setters just store and start no new layout, so a changed advance has no effect until some code
 * reads it again.
 */
#pragma once
// The drawable of one character of a text: its glyph geometry (none for a character the
// font cannot draw) and what the layout needs to place it.
#include "scene/KRT_Drawable.h"

#include <cstdint>
#include <memory>

class KRT_Geometry;

class KRT_CharNode : public KRT_Drawable {
public:
    KRT_CharNode();
    KRT_CharNode(float advance, float extraAdvance, uint32_t charCode);
    ~KRT_CharNode() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return KRTTOKEN_CHARNODE; }
    bool IsLeaf() const override { return false; }
    bool GetIs2d() const override { return false; }
    // Fixed answer, whatever geometry the node holds.
    bool GetTransparent() const override { return false; }
    // Its glyph's.
    uint64_t GetDrawnVertexCount() const override;
    KRT_Coverage GetDrawnCoverage() const override;

    // Ownership is shared: several nodes may hold the same geometry, and a change made to it
    // through one of them shows in the others. Null is accepted, so users of GetGeometry must test
    // for it.
    void SetGeometry(std::shared_ptr<KRT_Geometry> geometry) { m_spGeometry = std::move(geometry); }
    std::shared_ptr<KRT_Geometry> GetGeometry() const { return m_spGeometry; }

    void SetAdvance(float advance) { m_fAdvance = advance; }
    float GetAdvance() const { return m_fAdvance; }
    void SetExtraAdvance(float extraAdvance) { m_fExtraAdvance = extraAdvance; }
    float GetExtraAdvance() const { return m_fExtraAdvance; }
    void SetCharCode(uint32_t charCode) { m_uiCharCode = charCode; }
    // Wider than the 16-bit code KRT_BaseFont::GetCharIndex takes: 65601 passed there would arrive
    // as 65.
    uint32_t GetCharCode() const { return m_uiCharCode; }
    void SetEndOfLine(bool endOfLine) { m_bEndOfLine = endOfLine; }
    bool IsEndOfLine() const { return m_bEndOfLine; }

private:
    std::shared_ptr<KRT_Geometry> m_spGeometry;
    float m_fAdvance = 0.0f;
    float m_fExtraAdvance = 0.0f;
    uint32_t m_uiCharCode = 0;
    bool m_bEndOfLine = false;
};
