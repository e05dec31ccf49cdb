#include "anim/KRT_ChannelBinding.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "import/KRT_Token.h"

#include <string>

namespace {

constexpr const wchar_t* kModule = L"LinksAnimation";

template <typename... Args> void Log(unsigned int code, const wchar_t* format, Args... args) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(code, kModule, format, args...);
}

std::wstring TokenName(const KRT_Base& object) {
    return GetTokenString(object.GetObjectToken());
}

void LogRefused(const KRT_Base& target, const KRT_ChannelBase& channel, KRT_Base::TARGET code) {
    Log(112, L"%s channel of frame size %d not bound to code %u of %s", TokenName(channel).c_str(),
        channel.GetFrameSize(), code, TokenName(target).c_str());
}

} // namespace

namespace KRT_ChannelBinding {

bool IsWritableBy(KRT_ValueKind fieldKind, KRT_ValueKind channelKind) {
    using enum KRT_ValueKind;
    switch (fieldKind) {
    case Float:
    case Bool:
        return channelKind == fieldKind;
    case Int32:
    case UInt32:
        // Same width: scene files switch cameras with integer channels of either sign.
        return channelKind == Int32 || channelKind == UInt32;
    case Word32:
        // A parameter whose meaning belongs to the text effect: any 32-bit element.
        return channelKind == Float || channelKind == Int32 || channelKind == UInt32;
    case UInt16:
        // No channel writes 16-bit elements; a wider write would spill into the next field.
        return false;
    }
    return false;
}

bool LinksAnimation(const std::shared_ptr<KRT_Base>& target,
                    const std::shared_ptr<KRT_ChannelBase>& channel, KRT_Base::TARGET code) {
    KRT_ASSERT(channel);
    if (!target) {
        Log(111, L"Target of %s channel with code %u not found", TokenName(*channel).c_str(), code);
        return false;
    }

    if (code == KRT_CODE_WHOLE_OBJECT) {
        if (!channel->TakesObjectDestination()) {
            LogRefused(*target, *channel, code);
            return false;
        }
        if (!channel->SetDestinationPointerToObject(target)) {
            LogRefused(*target, *channel, code);
            return false;
        }
        return true;
    }

    if (code >= KRT_CODE_GEOMETRY_FIRST && code <= KRT_CODE_GEOMETRY_LAST) {
        if (!channel->BindGeometry(target)) {
            LogRefused(*target, *channel, code);
            return false;
        }
        return true;
    }

    // The field is checked before the target is asked, as asking may change it (a clip
    // mutes itself when its volume is bound).
    const std::optional<KRT_PropertyField> field = GetPropertyField(target->GetObjectToken(), code);
    const std::optional<KRT_ValueKind> channelKind = channel->GetValueKind();
    const int frameSize = channel->GetFrameSize();
    if (field && (!channelKind || !IsWritableBy(field->kind, *channelKind) || frameSize < 1 ||
                  frameSize > field->count)) {
        LogRefused(*target, *channel, code);
        return false;
    }

    void* value = nullptr;
    bool* changed = nullptr;
    target->GetDataPointer(code, value, changed);
    if (!value)
        return false;
    if (!field) {
        // An address for a code the table gives no type for cannot be written safely.
        LogRefused(*target, *channel, code);
        return false;
    }
    if (!channel->SetDestinationPointerToPrimitive(value)) {
        LogRefused(*target, *channel, code);
        return false;
    }
    channel->SetDestinationUpdateFlagPointer(changed);
    return true;
}

} // namespace KRT_ChannelBinding
