#pragma once
// Places the character containers of a text: lines, word wrap, alignment and the shadow
// offset. It works on the transformations of list 0 and copies the result to list 1. The
// engine runtime creates the one instance; tests may install another kind.
#include "KRTSingleton.h"

#include <cstddef>
#include <memory>

class KRT_Text;

class KRT_TextManager : public KRT_Singleton<KRT_TextManager> {
public:
    KRT_TextManager() = default;
    virtual ~KRT_TextManager() = default;

    // The whole layout: wrap, clocks, horizontal and vertical alignment, shadow; clears the
    // text's layout-rebuild flag. The caller holds the text's rebuild lock.
    virtual void RebuildTextPropForRendering(std::shared_ptr<KRT_Text> text);

    void SetWordWrap(KRT_Text& text, unsigned int list);
    // Breaks the list into lines at line feeds and, with word wrap, after the last space
    // before the wrap width; marks the last character of every line.
    void SetWordWrapHorizontal(KRT_Text& text, unsigned int list);
    // Moves every line by the horizontal alignment.
    void SetTextHorizontal(KRT_Text& text, unsigned int list);
    // Moves the whole block by the vertical alignment.
    void SetTextVertical(KRT_Text& text, unsigned int list);

    // The first index at or after start whose container exists and whose character is
    // neither a line feed nor a space; the size of the list - 1 when there is none.
    std::ptrdiff_t FindNextChar(const KRT_Text& text, std::ptrdiff_t start,
                                unsigned int list) const;
    // A negative index, or one without a character, does nothing.
    void SetEndOfLine(KRT_Text& text, unsigned int list, std::ptrdiff_t index);
    // Adds dx to x of every character from `from` up to, not including, `to`.
    void MovePosition(KRT_Text& text, unsigned int list, std::ptrdiff_t from, std::ptrdiff_t to,
                      float dx);

    // Formats every clock of the text whose display changed; any change flags the glyphs
    // for rebuilding.
    void RebuildClock(KRT_Text& text);
    // Computes the shadow offset and puts every shadow character at its text character
    // plus that offset.
    void RebuildTextPropBG(KRT_Text& text);

    // The distance between two baselines for the style of the list.
    static float LineStep(const KRT_Text& text, unsigned int list);
};
