#include "KRT_RecordFields.h"
#include "import/KRTObjectLoader.h"

#include "KRTError.h"
#include "KRTStrings.h"
#include "import/BinReader.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_ActiveFunc.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_CharAdvanceFunc.h"
#include "scene/KRT_ClipperValueFunc.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_MaskInvertFunc.h"
#include "scene/KRT_ZSortOffFunc.h"

#include <optional>
#include <string>

// Each container function is one or two plain fields; a record shorter than them is refused
// with a log line rather than read past its payload.

namespace {

// Below this an alpha is taken as fully transparent.
constexpr double kSmallestAlpha = 0.00197;

// A length-prefixed UTF-8 text of the interactive record. A length of 0 means no text. A
// length that is negative or longer than the rest of the payload gives no text (the
// function keeps its own) and a log line; the length itself is consumed. Nothing when the
// payload ends inside the length.
std::optional<std::wstring> ReadInteractiveText(BinReader* reader, const wchar_t* what) {
    if (!HoldsFields(reader, 4, L"LoadInteractiveFunc"))
        return std::nullopt;
    const int32_t length = reader->ReadInt32();
    if (length == 0)
        return std::wstring();
    if (length < 0 || static_cast<uint64_t>(length) > reader->GetBytesLeft()) {
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(
                102, L"LoadInteractiveFunc", L"The %s length %lld crosses the end of the record",
                what, static_cast<long long>(length));
        return std::wstring();
    }
    return KRTPlatform::ForceToWideChar(reader->ReadString(static_cast<uint32_t>(length)));
}

} // namespace

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadAlphaFunc(BinReader* reader) {
    if (!HoldsFields(reader, 4, L"LoadAlphaFunc"))
        return nullptr;
    auto function = std::make_shared<KRT_AlphaFunc>();
    function->SetAlpha(reader->ReadFloat32());
    // NaN compares false and stays.
    if (static_cast<double>(function->GetAlpha()) < kSmallestAlpha)
        function->SetAlpha(0.0f);
    return function;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadMaskFunc(BinReader* reader) {
    if (!HoldsFields(reader, 2, L"LoadMaskFunc"))
        return nullptr;
    auto function = std::make_shared<KRT_MaskFunc>();
    function->SetMaskMode(reader->ReadUnsignedChar());
    function->SetMaskValue(reader->ReadUnsignedChar());
    return function;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadClipperValueFunc(BinReader* reader) {
    if (!HoldsFields(reader, 1, L"LoadClipperValueFunc"))
        return nullptr;
    auto function = std::make_shared<KRT_ClipperValueFunc>();
    function->SetValue(static_cast<char>(reader->ReadChar()));
    return function;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadZSortOffFunc(BinReader* reader) {
    if (!HoldsFields(reader, 1, L"LoadZSortOffFunc"))
        return nullptr;
    auto function = std::make_shared<KRT_ZSortOffFunc>();
    function->SetZSortOff(reader->ReadBool());
    return function;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadActiveFunc(BinReader* reader) {
    if (!HoldsFields(reader, 1, L"LoadActiveFunc"))
        return nullptr;
    auto function = std::make_shared<KRT_ActiveFunc>();
    function->SetActive(reader->ReadBool());
    return function;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadCharAdvanceFunc(BinReader* reader) {
    if (!HoldsFields(reader, 4, L"LoadCharAdvanceFunc"))
        return nullptr;
    auto function = std::make_shared<KRT_CharAdvanceFunc>();
    function->SetAdvance(reader->ReadFloat32());
    return function;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadMaskInvertFunc(BinReader* reader) {
    if (!HoldsFields(reader, 1, L"LoadMaskInvertFunc"))
        return nullptr;
    auto function = std::make_shared<KRT_MaskInvertFunc>();
    function->SetValue(static_cast<char>(reader->ReadChar()));
    return function;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadActiveCameraIndexFunc(BinReader* reader) {
    if (!HoldsFields(reader, 4, L"LoadActiveCameraIndexFunc"))
        return nullptr;
    auto function = std::make_shared<KRT_ActiveCameraIndexFunc>();
    // Stored from 0, kept from 1; unsigned, so the largest index wraps instead of overflowing.
    function->SetOrvandActiveCameraIndex(static_cast<uint32_t>(reader->ReadInt32()) + 1u);
    return function;
}

std::shared_ptr<KRT_Base> KRTObjectLoader::LoadInteractiveFunc(BinReader* reader) {
    auto function = std::make_shared<KRT_InteractiveFunc>();
    const std::optional<std::wstring> name = ReadInteractiveText(reader, L"name");
    if (!name)
        return nullptr;
    if (!name->empty())
        function->SetInteractiveName(*name);
    const std::optional<std::wstring> script = ReadInteractiveText(reader, L"script");
    if (!script)
        return nullptr;
    if (!script->empty())
        function->SetScript(*script);
    function->UpdateCheckingIntersection();
    return function;
}
