/*
 * Turns a control channel's value into the external image name of its target texture.
 */
#include "scene/KRT_ControlImage.h"

#include "scene/KRT_IVisitor.h"
#include "scene/KRT_Texture.h"

void KRT_ControlImage::Accept(KRT_IVisitor& visitor) {
    visitor.VisitControlImage(SharedAs<KRT_ControlImage>());
}

void KRT_ControlImage::ExecuteControlChannel(const std::wstring& value) {
    const auto texture =
        UsableTarget<KRT_Texture>([](KRT_TOKEN token) { return token == TEXTURE_F; }, L"a texture");
    if (!texture)
        return;
    // The name is stored before the change flag is raised, so the flag never announces the old
    // name.
    texture->SetExternalImageName(value);
    texture->SetChangeExternalImage(true);
}
