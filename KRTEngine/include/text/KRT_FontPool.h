#pragma once
// Turns the string of a text into one character container per character, through the
// glyph engine, and keeps the glyph-engine fonts in the object pool so that every text of
// every scene with the same base font and glyph kind shares one font and its glyphs. The
// engine runtime creates the one instance; tests may install another kind.
#include "KRTSingleton.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class FTFont;
struct FTRasterWorkArea;
class KRT_BaseFont;
class KRT_Container;
class KRT_Text;
class KRT_TextStyle;

class KRT_FontPool : public KRT_Singleton<KRT_FontPool> {
public:
    // Makes the font of one render kind from a base font; null when it cannot. Texture
    // fonts rasterise in the pool's work area.
    using FontMaker = std::function<std::shared_ptr<FTFont>(const std::shared_ptr<KRT_BaseFont>&,
                                                            FTRasterWorkArea&)>;

    // The engine's fonts: polygon glyphs for render kind 0, texture glyphs for kind 1.
    KRT_FontPool();
    // Fonts from the given makers, by render kind; a kind without a maker makes no font.
    explicit KRT_FontPool(std::map<int32_t, FontMaker> makers);
    virtual ~KRT_FontPool();

    // Rebuilds both character lists of text under its rebuild lock and clears its
    // glyph-rebuild flag; parent is the container whose drawable is the text (may be
    // empty). False only for an empty text reference. Must not be called under the text's
    // rebuild lock.
    virtual bool PrepareTextForRendering(std::shared_ptr<KRT_Text> text,
                                         std::shared_ptr<KRT_Container> parent);

    // The shared font of the style's base font and render kind, made on first use; null
    // when the style has no base font or its kind makes no font. A font that reports an
    // error is handed out but not kept, so it is made again next time.
    //
    // Packages bring ever new base fonts: the pool keeps at most MAX_POOLED_FONTS fonts and
    // lets go of the one asked for longest ago (logged). Texts built with it keep their
    // characters; a text built later makes the font again.
    static constexpr size_t MAX_POOLED_FONTS = 64;
    // Each character of a text becomes a container of its own, and a page, a station or a
    // script may set a text of any length: only the first MAX_TEXT_CHARACTERS characters
    // of a text are built (the cut is logged).
    static constexpr size_t MAX_TEXT_CHARACTERS = 65536;
    std::shared_ptr<FTFont> PrepareFont(const KRT_TextStyle& style);

    // Builds the characters of one style into list 0 (text) or 1 (shadow). The caller holds
    // the text's rebuild lock.
    bool ConvertTextToContainerList(KRT_Text& text, FTFont& font, unsigned int list,
                                    const std::shared_ptr<KRT_Container>& parent);

    // The object-pool name of a style's font: "FONT*", the render kind, "*", the base font's
    // content hash. A base font without a hash (not read from a package) is named by its
    // own identity instead; the pooled font keeps it alive, so the name stays unique.
    static std::wstring FontKey(const KRT_TextStyle& style);

private:
    // Makes key the one asked for last, adding it when new; past MAX_POOLED_FONTS the one
    // asked for longest ago leaves the object pool.
    void Remember(const std::wstring& key);

    std::map<int32_t, FontMaker> m_makers;
    // The keys of the fonts this pool put in the object pool, asked for longest ago first.
    std::mutex m_orderLock;
    std::list<std::wstring> m_fontOrder;
    // Shared by every texture font, which is why fonts are made and grow only on the
    // rendering thread. Pooled fonts may outlive the pool; they make no glyph after it goes,
    // as only the pool asks them for glyphs.
    std::unique_ptr<FTRasterWorkArea> m_rasterWorkArea;
};
