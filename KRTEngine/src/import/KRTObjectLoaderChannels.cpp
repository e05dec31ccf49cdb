#include "import/KRTObjectLoader.h"

// Not built yet: every reader here builds nothing.

bool KRTObjectLoader::LoadChannelBaseData(BinReader*, KRT_ChannelBase&) {
    return false;
}

bool KRTObjectLoader::LoadControlBase(BinReader*, KRT_ControlBase&) {
    return false;
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadBoolChannel(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadFloatChannel(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadIntChannel(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadUnsignedIntChannel(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadIntChannelNoInterpolation(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadClipChannel(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadCommandChannel(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadGeometryChannel(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadActionChannel(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ChannelBase> KRTObjectLoader::LoadMediaChannel(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ControlBase> KRTObjectLoader::LoadControlText(BinReader*) {
    return nullptr;
}

std::shared_ptr<KRT_ControlBase> KRTObjectLoader::LoadControlImage(BinReader*) {
    return nullptr;
}
