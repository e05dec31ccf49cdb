/*
 * Holds a texture's own image, an optional external image that takes precedence over it, and a
 * matrix created on first request.
 */
#include "scene/KRT_Texture.h"

#include "KRTError.h"
#include "scene/KRT_IVisitor.h"
#include "scene/KRT_Image.h"

namespace {

void LogRefusedImage(const KRT_Base* object) {
    KRTError* const error = KRTError::getSingletonPtr();
    if (!error)
        return;
    if (object) {
        error->SubmitLog(112, L"Texture", L"SetImage: an object of kind %s is not an image",
                         GetTokenString(object->GetObjectToken()).c_str());
    } else {
        error->SubmitLog(112, L"Texture", L"SetImage: no object");
    }
}

} // namespace

void KRT_Texture::Accept(KRT_IVisitor& visitor) {
    visitor.VisitTexture(SharedAs<KRT_Texture>());
}

// The image must pass both the kind test and the cast. A refused object is logged and leaves the
// former image in place.
bool KRT_Texture::SetImage(const std::shared_ptr<KRT_Base>& object) {
    std::shared_ptr<KRT_Image> image;
    if (object) {
        const KRT_TOKEN token = object->GetObjectToken();
        if (token == IMAGE || token == VDOIMAGE)
            image = std::dynamic_pointer_cast<KRT_Image>(object);
    }
    if (!image) {
        LogRefusedImage(object.get());
        return false;
    }
    m_spImage = std::move(image);
    return true;
}

// Setting the external image to null brings the texture's own image back, since SetExternalImage
// does not touch it.
std::shared_ptr<KRT_Image> KRT_Texture::GetImage() const {
    return m_spExternalImage ? m_spExternalImage : m_spImage;
}

void KRT_Texture::SetExternalImage(std::shared_ptr<KRT_Image> image) {
    m_spExternalImage = std::move(image);
}

// Starts as identity; later calls return the same matrix with its changes.
KRT_Matrix& KRT_Texture::CreateTextureMatrix() {
    if (!m_pTextureMatrix)
        m_pTextureMatrix = std::make_unique<KRT_Matrix>(KRT_Matrix::IDENTITY);
    return *m_pTextureMatrix;
}
