// Base fonts, texts and text containers, and the effect list the newer text layouts share.
//
// Every count and length is checked against what is left of the payload before anything
// is allocated or looped over. A block (glyph outline arrays, a container's UTF-8 text)
// longer than what is left means the cache itself is damaged and empties it, as the other
// readers do; every other lie fails only the record, with a log line.
#include "import/KRTObjectLoader.h"

#include "ConvertUTF.h"
#include "KRTAssert.h"
#include "KRTStrings.h"
#include "KRT_PayloadReader.h"
#include "import/BinReader.h"
#include "scene/KRT_Container.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextContainer.h"
#include "text/KRT_ITextEffect.h"
#include "text/KRT_TextStyle.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr unsigned int kLogNotFound = 111; // "Unable to find object"
constexpr unsigned int kLogMismatch = 112; // "Object mismatch"

using EffectSetter = bool (KRT_TextContainer::*)(std::shared_ptr<KRT_ITextEffect>);

// The slot of each effect kind.
constexpr std::array<std::pair<KRT_TOKEN, EffectSetter>, 11> kEffectSlots = {{
    {TEXT_EFFECT_ALPHA, &KRT_TextContainer::SetTextFxAlpha},
    {TEXT_EFFECT_SCALE, &KRT_TextContainer::SetTextFxScale},
    {TEXT_EFFECT_ROTATE, &KRT_TextContainer::SetTextFxRotate},
    {TEXT_EFFECT_JITTERALPHA, &KRT_TextContainer::SetTextFxJitterAlpha},
    {TEXT_EFFECT_JITTERPOS, &KRT_TextContainer::SetTextFxJitterPos},
    {TEXT_EFFECT_JITTERSCALE, &KRT_TextContainer::SetTextFxJitterScale},
    {TEXT_EFFECT_COLOR, &KRT_TextContainer::SetTextFxColor},
    {TEXT_EFFECT_ARRANGE, &KRT_TextContainer::SetTextFxArrange},
    {TEXT_EFFECT_EXPLODE, &KRT_TextContainer::SetTextFxExplode},
    {TEXT_EFFECT_SLIDE, &KRT_TextContainer::SetTextFxSlide},
    {TEXT_EFFECT_SIZE, &KRT_TextContainer::SetTextFxSize},
}};

// The nine references of the first text-container layout, in stored order.
constexpr std::array<KRT_TOKEN, 9> kFirstLayoutEffects = {
    TEXT_EFFECT_ALPHA,       TEXT_EFFECT_SCALE,       TEXT_EFFECT_ROTATE,
    TEXT_EFFECT_JITTERALPHA, TEXT_EFFECT_JITTERPOS,   TEXT_EFFECT_JITTERSCALE,
    TEXT_EFFECT_COLOR,       TEXT_EFFECT_ARRANGE,     TEXT_EFFECT_EXPLODE,
};

EffectSetter SetterOf(uint16_t kind) {
    const auto slot = std::find_if(kEffectSlots.begin(), kEffectSlots.end(),
                                   [kind](const auto& entry) { return entry.first == kind; });
    return slot != kEffectSlots.end() ? slot->second : nullptr;
}

// Hands an effect to the slot of its kind; the setter refuses an object that is no effect
// of that kind.
bool PutEffect(KRT_TextContainer& text, EffectSetter setter, const std::shared_ptr<KRT_Base>& object) {
    return (text.*setter)(std::dynamic_pointer_cast<KRT_ITextEffect>(object));
}

// Whether count items of itemSize bytes can still follow.
bool Fits(const KRT_PayloadReader& in, uint64_t count, uint64_t itemSize) {
    return count * itemSize <= in.BytesLeft();
}

// ---- Base fonts -------------------------------------------------------------------------

struct GlyphHead {
    float advanceX;
    float advanceY;
    int32_t flags;
    int16_t points;
    int16_t contours;
};
constexpr uint32_t kGlyphHeadSize = 16;

// The bytes of an outline block that must hold exactly count values of elementSize bytes.
std::optional<std::vector<uint8_t>> OutlineBlock(KRT_PayloadReader& in, const wchar_t* what,
                                                 int16_t count, uint32_t elementSize) {
    std::optional<std::vector<uint8_t>> block = in.Block(what);
    if (!block)
        return std::nullopt;
    const uint64_t expected = uint64_t{static_cast<uint16_t>(count)} * elementSize;
    if (block->size() != expected) {
        in.Refuse(L"%s holds %llu bytes, its count needs %llu", what,
                  static_cast<unsigned long long>(block->size()),
                  static_cast<unsigned long long>(expected));
        return std::nullopt;
    }
    return block;
}

int32_t Int32At(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                                (uint32_t{p[3]} << 24));
}

int16_t Int16At(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

// One glyph record into slot index of the font; false when the record must fail.
bool ReadGlyph(KRT_PayloadReader& in, KRT_BaseFont& font, uint32_t index) {
    BinReader& fields = in.Fields();
    GlyphHead head{};
    head.advanceX = fields.ReadFloat32();
    head.advanceY = fields.ReadFloat32();
    head.flags = fields.ReadInt32();
    head.points = fields.ReadInt16();
    head.contours = fields.ReadInt16();
    if (!in.Intact(L"glyph head"))
        return false;
    if (head.points < 0 || head.contours < 0)
        return in.Refuse(L"Glyph %u has %d points and %d contours", index, head.points,
                         head.contours);

    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contourEnds;
    if (head.points != 0) {
        const auto pointBytes = OutlineBlock(in, L"Glyph point block", head.points, 8);
        if (!pointBytes)
            return false;
        const auto tagBytes = OutlineBlock(in, L"Glyph tag block", head.points, 1);
        if (!tagBytes)
            return false;
        points.resize(static_cast<size_t>(head.points));
        for (size_t i = 0; i < points.size(); ++i) {
            // Stored as 32-bit coordinates; FreeType's positions are wider here.
            points[i].x = Int32At(pointBytes->data() + 8 * i);
            points[i].y = Int32At(pointBytes->data() + 8 * i + 4);
        }
        tags.assign(tagBytes->begin(), tagBytes->end());
    }
    if (head.contours != 0) {
        const auto endBytes = OutlineBlock(in, L"Glyph contour-end block", head.contours, 2);
        if (!endBytes)
            return false;
        contourEnds.resize(static_cast<size_t>(head.contours));
        for (size_t i = 0; i < contourEnds.size(); ++i)
            contourEnds[i] = Int16At(endBytes->data() + 2 * i);
    }
    if (font.SetGlyph(index, head.advanceX, head.advanceY, head.flags, std::move(points),
                      std::move(tags), std::move(contourEnds)))
        return true;
    // Contour ends that do not close the points in order would make the rasteriser and the
    // tessellator read past the outline: the glyph keeps its advance and draws nothing.
    in.Log(KRT_PayloadReader::kLogLoading,
           L"Glyph %u: its contour ends do not fit its %d points; the outline is dropped", index,
           head.points);
    return font.SetGlyph(index, head.advanceX, head.advanceY, head.flags, {}, {}, {});
}

// ---- Texts --------------------------------------------------------------------------------

// The UTF-8 text of a text container: the bytes up to the first zero byte.
std::string UpToZero(const std::vector<uint8_t>& bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return std::string(bytes.begin(), end);
}

// The third layout's filter: characters decoded one by one, control characters other than
// the line feed dropped, a character that cannot be decoded skipped.
std::wstring PrintableWideText(const std::string& utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint32_t length = static_cast<uint32_t>(utf8.size());
    std::wstring wide;
    for (uint32_t position = 0; position < length; ++position) {
        const int code = KRTObjectLoader::GetCharCode(position, bytes, length);
        if (code >= 0x20 || code == 0x0A)
            wide.push_back(static_cast<wchar_t>(code));
    }
    return wide;
}

// The UTF-16LE string of a text: uint32 byte length, then the units. A length past the
// payload, an odd length or an unpaired surrogate fails the record: the string's bytes could
// not be told apart from the fields after it, or the string is not text.
std::optional<std::wstring> ReadUtf16Text(KRT_PayloadReader& in) {
    BinReader& fields = in.Fields();
    const uint32_t length = fields.ReadUnsignedInt32();
    if (!in.Intact(L"text length"))
        return std::nullopt;
    if (length > in.BytesLeft()) {
        in.Refuse(L"Text of %u bytes is longer than the %llu bytes left", length,
                  static_cast<unsigned long long>(in.BytesLeft()));
        return std::nullopt;
    }
    if (length % 2 != 0) {
        in.Refuse(L"Text of %u bytes is no whole number of UTF-16 units", length);
        return std::nullopt;
    }
    std::vector<UTF16> units(length / 2);
    std::vector<uint8_t> bytes(length);
    if (length != 0 && !fields.ReadData(bytes.data(), length)) {
        in.Intact(L"text");
        return std::nullopt;
    }
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<UTF16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    std::vector<UTF32> wide(units.size());
    const UTF16* from = units.data();
    UTF32* to = wide.data();
    if (ConvertUTF16toUTF32(&from, units.data() + units.size(), &to, wide.data() + wide.size(),
                            strictConversion) != conversionOK) {
        in.Refuse(L"Text holds an unpaired surrogate at unit %lld",
                  static_cast<long long>(from - units.data()));
        return std::nullopt;
    }
    std::wstring text(wide.begin(), wide.begin() + (to - wide.data()));
    text.resize(std::wcslen(text.c_str()));
    return text;
}

// The record layouts of texts and text containers.
enum class TextLayout { First, Second, Third };

} // namespace

// ---- Base font ------------------------------------------------------------------------------

std::shared_ptr<KRT_BaseFont> KRTObjectLoader::LoadBaseFont(BinReader* reader) {
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, L"LoadBaseFont");
    BinReader& fields = in.Fields();
    auto font = std::make_shared<KRT_BaseFont>();
    font->SetAscender(fields.ReadFloat32());
    font->SetDescender(fields.ReadFloat32());
    font->SetUnitDivisor(fields.ReadFloat32());
    const uint32_t mapCount = fields.ReadUnsignedInt32();
    if (!in.Intact(L"character-map count"))
        return nullptr;
    if (!Fits(in, mapCount, 6)) {
        in.Refuse(L"Character map of %u entries does not fit the %llu bytes left", mapCount,
                  static_cast<unsigned long long>(in.BytesLeft()));
        return nullptr;
    }
    for (uint32_t i = 0; i < mapCount; ++i) {
        const uint16_t code = fields.ReadUnsignedInt16();
        const uint32_t glyph = fields.ReadUnsignedInt32();
        font->AddCharIndex(code, glyph);
    }
    const uint32_t glyphCount = fields.ReadUnsignedInt32();
    if (!in.Intact(L"glyph count"))
        return nullptr;
    if (!Fits(in, glyphCount, kGlyphHeadSize)) {
        in.Refuse(L"%u glyphs do not fit the %llu bytes left", glyphCount,
                  static_cast<unsigned long long>(in.BytesLeft()));
        return nullptr;
    }
    font->SetGlyphCount(glyphCount);
    for (uint32_t i = 0; i < glyphCount; ++i)
        if (!ReadGlyph(in, *font, i))
            return nullptr;
    return font;
}

// ---- Text containers --------------------------------------------------------------------------

namespace {

// The shared reading of the three text-container layouts.
class TextContainerReading {
public:
    TextContainerReading(KRTObjectLoader& loader, BinReader& reader, const wchar_t* module)
        : m_loader(loader), m_in(reader, module) {}

    std::shared_ptr<KRT_TextContainer> Read(TextLayout layout) {
        auto container = std::make_shared<KRT_TextContainer>();
        container->SetHasShadow(m_in.Fields().ReadBool());
        if (!m_in.Intact(L"shadow flag"))
            return nullptr;
        const std::optional<std::vector<uint8_t>> bytes = m_in.Block(L"Text");
        if (!bytes)
            return nullptr;
        const std::string utf8 = UpToZero(*bytes);
        container->SetWText(layout == TextLayout::Third ? PrintableWideText(utf8)
                                                        : KRTPlatform::ForceToWideChar(utf8));
        container->SetText(utf8);
        if (!ReadCharacterList(*container))
            return nullptr;
        const bool effects = layout == TextLayout::First
                                 ? ReadFirstLayoutEffects(*container)
                                 : m_loader.LoadAllTextFx(&m_in.Fields(), *container);
        return effects ? container : nullptr;
    }

private:
    // Shadow characters first, then those of the text; with a shadow the count is split in
    // halves, so an odd count would leave one reference to be misread as what follows.
    bool ReadCharacterList(KRT_TextContainer& container) {
        const int32_t count = m_in.Fields().ReadInt32();
        if (!m_in.Intact(L"character count"))
            return false;
        if (count < 0)
            return m_in.Refuse(L"Negative character count %d", count);
        if (container.HasShadow() && count % 2 != 0)
            return m_in.Refuse(L"Odd character count %d of a text with a shadow", count);
        if (!Fits(m_in, static_cast<uint64_t>(count), 8))
            return m_in.Refuse(L"%d character references do not fit the %llu bytes left", count,
                               static_cast<unsigned long long>(m_in.BytesLeft()));
        if (container.HasShadow()) {
            if (!ReadCharacters(container, KRT_TextContainer::SHADOW_LIST, count / 2))
                return false;
            return ReadCharacters(container, KRT_TextContainer::TEXT_LIST, count / 2);
        }
        return ReadCharacters(container, KRT_TextContainer::TEXT_LIST, count);
    }

    bool ReadCharacters(KRT_TextContainer& container, unsigned int list, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            uint32_t hash = 0;
            if (!KRTObjectLoader::LoadIdAndHash(&m_in.Fields(), id, hash))
                return m_in.Intact(L"character reference");
            const std::shared_ptr<KRT_Base> object = m_loader.LoadObjectByID(id, KRT_LOADER_NORMAL);
            if (!object) {
                m_in.Log(kLogNotFound, L"Character container ID: %u not found", id);
                return false;
            }
            if (container.AddContainerTo(list, std::dynamic_pointer_cast<KRT_Container>(object)) != 1) {
                m_in.Log(kLogMismatch, L"Character container ID: %u is of kind %s", id,
                         GetTokenString(object->GetObjectToken()).c_str());
                return false;
            }
        }
        return true;
    }

    // Nine references in slot order; a reference with id or hash 0 names no effect.
    bool ReadFirstLayoutEffects(KRT_TextContainer& container) {
        for (const KRT_TOKEN kind : kFirstLayoutEffects) {
            uint32_t id = 0;
            uint32_t hash = 0;
            if (!KRTObjectLoader::LoadIdAndHash(&m_in.Fields(), id, hash))
                return m_in.Intact(L"effect reference");
            if (id == 0 || hash == 0)
                continue;
            const std::shared_ptr<KRT_Base> object = m_loader.LoadObjectByID(id, KRT_LOADER_NORMAL);
            if (!object) {
                m_in.Log(kLogNotFound, L"Effect %s ID: %u not found; skipped",
                         GetTokenString(kind).c_str(), id);
                continue;
            }
            if (!PutEffect(container, SetterOf(kind), object))
                return false;
        }
        return true;
    }

    KRTObjectLoader& m_loader;
    KRT_PayloadReader m_in;
};

} // namespace

std::shared_ptr<KRT_TextContainer> KRTObjectLoader::LoadTextContainer(BinReader* reader) {
    KRT_ASSERT(reader);
    return TextContainerReading(*this, *reader, L"LoadTextContainer").Read(TextLayout::First);
}

std::shared_ptr<KRT_TextContainer> KRTObjectLoader::LoadTextContainer2(BinReader* reader) {
    KRT_ASSERT(reader);
    return TextContainerReading(*this, *reader, L"LoadTextContainer2").Read(TextLayout::Second);
}

std::shared_ptr<KRT_TextContainer> KRTObjectLoader::LoadTextContainer3(BinReader* reader) {
    KRT_ASSERT(reader);
    return TextContainerReading(*this, *reader, L"LoadTextContainer3").Read(TextLayout::Third);
}

// ---- Texts -----------------------------------------------------------------------------------

namespace {

class TextReading {
public:
    TextReading(KRTObjectLoader& loader, BinReader& reader, const wchar_t* module)
        : m_loader(loader), m_in(reader, module) {}

    std::shared_ptr<KRT_Text> Read(TextLayout layout) {
        BinReader& fields = m_in.Fields();
        auto text = std::make_shared<KRT_Text>();
        const std::optional<std::wstring> string = ReadUtf16Text(m_in);
        if (!string)
            return nullptr;
        text->LockTextForRebuild();
        text->SetWText(*string);
        text->UnlockTextForRebuild();

        text->SetCharSpacing(fields.ReadFloat32());
        text->SetLineHeight(fields.ReadFloat32());
        text->SetWordSpacing(fields.ReadFloat32());
        text->SetHorizontalAlignment(fields.ReadUnsignedInt32());
        text->SetVerticalAlignment(fields.ReadUnsignedInt32());
        text->SetFurtherSetting(fields.ReadUnsignedInt32());
        const bool shadow = fields.ReadBool();
        text->SetHasShadow(shadow);
        if (shadow) {
            text->SetShadowAngle(fields.ReadFloat32());
            text->SetShadowDistance(fields.ReadFloat32());
            text->SetShadowDepth(fields.ReadFloat32());
            if (layout == TextLayout::Second) {
                text->SetShadowColor(fields.ReadFloat32x3());
                text->SetShadowAlpha(fields.ReadFloat32());
                text->SetShadowUseMaterial(fields.ReadBool());
            }
        }
        if (!m_in.Intact(L"text settings"))
            return nullptr;

        const unsigned int styles = shadow ? 2 : 1;
        for (unsigned int which = 0; which < styles; ++which)
            if (!ReadStyle(*text, which))
                return nullptr;

        text->SetWordWrap(fields.ReadBool());
        text->SetWrapWidth(fields.ReadFloat32());
        text->SetWrapHeight(fields.ReadFloat32());
        if (!m_in.Intact(L"word-wrap settings"))
            return nullptr;
        if (layout == TextLayout::Second && !m_loader.LoadAllTextFx(&fields, *text))
            return nullptr;
        return text;
    }

private:
    // A style names its base font by id alone. A font that cannot be found, or an object of
    // another kind, drops the whole text: it could not be drawn.
    bool ReadStyle(KRT_Text& text, unsigned int which) {
        BinReader& fields = m_in.Fields();
        const uint32_t fontId = fields.ReadUnsignedInt32();
        const uint32_t renderKind = fields.ReadUnsignedInt32();
        if (!m_in.Intact(L"text style"))
            return false;
        const std::shared_ptr<KRT_Base> object = m_loader.LoadObjectByID(fontId, KRT_LOADER_NORMAL);
        if (!object) {
            m_in.Log(kLogNotFound, L"Base font ID: %u of text style %u not found; the text is "
                                   L"dropped", fontId, which);
            return false;
        }
        const auto font = std::dynamic_pointer_cast<KRT_BaseFont>(object);
        if (object->GetObjectToken() != BASEFONT || !font) {
            m_in.Log(kLogMismatch, L"Base font ID: %u of text style %u is of kind %s; the text "
                                   L"is dropped", fontId, which,
                     GetTokenString(object->GetObjectToken()).c_str());
            return false;
        }
        // Texture fonts take their glyph cell from the line height of the text that uses
        // them: the text loaded last sets it for all texts sharing the font.
        font->SetTextureCellSize(text.GetLineHeight());
        auto style = std::make_shared<KRT_TextStyle>();
        if (!style->SetBaseFont(font))
            return false;
        style->SetRenderKind(static_cast<int32_t>(renderKind));
        text.SetTextStyle(which, std::move(style));
        return true;
    }

    KRTObjectLoader& m_loader;
    KRT_PayloadReader m_in;
};

} // namespace

std::shared_ptr<KRT_Text> KRTObjectLoader::LoadText(BinReader* reader) {
    KRT_ASSERT(reader);
    return TextReading(*this, *reader, L"LoadText").Read(TextLayout::First);
}

std::shared_ptr<KRT_Text> KRTObjectLoader::LoadText2(BinReader* reader) {
    KRT_ASSERT(reader);
    return TextReading(*this, *reader, L"LoadText2").Read(TextLayout::Second);
}

// ---- Effect list ------------------------------------------------------------------------------

bool KRTObjectLoader::LoadAllTextFx(BinReader* reader, KRT_TextContainer& text) {
    KRT_ASSERT(reader);
    KRT_PayloadReader in(*reader, L"LoadAllTextFx");
    const int32_t count = in.Fields().ReadInt32();
    if (!in.Intact(L"effect count"))
        return false;
    if (count < 0)
        return in.Refuse(L"Negative effect count %d", count);
    if (!Fits(in, static_cast<uint64_t>(count), 4))
        return in.Refuse(L"%d effect ids do not fit the %llu bytes left", count,
                         static_cast<unsigned long long>(in.BytesLeft()));
    for (int32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        if (!LoadId(reader, id))
            return in.Intact(L"effect id");
        const std::shared_ptr<KRT_Base> object = LoadObjectByID(id, KRT_LOADER_NORMAL);
        if (!object) {
            // An effect that cannot be built leaves the text without it; the text still shows.
            in.Log(kLogNotFound, L"Effect ID: %u not found; skipped", id);
            continue;
        }
        const EffectSetter setter = SetterOf(object->GetObjectToken());
        if (!setter)
            continue; // not an effect: skipped
        if (!PutEffect(text, setter, object))
            return false;
    }
    return true;
}
