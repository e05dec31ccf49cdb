#pragma once
// How an image is applied to a container's geometry: the texture matrix, the sampling
// settings of the graphics device, automatic scaling for video images and an optional
// external image that replaces the texture's own.
#include "math/KRT_Matrix.h"
#include "math/KRT_Vector2D.h"
#include "math/KRT_Vector3D.h"
#include "scene/KRT_Base.h"

#include <cstdint>
#include <memory>
#include <string>

class KRT_Image;

class KRT_Texture : public KRT_Base {
public:
    void Accept(KRT_IVisitor& visitor) override;
    bool IsLeaf() const override { return false; }

    virtual void SetTextureMatrixPosition(const KRT_Vector2D& position) = 0;
    virtual const KRT_Vector2D& GetTextureMatrixPosition() const = 0;
    virtual void SetTextureMatrixRotation(const KRT_Vector3D& rotation) = 0;
    virtual const KRT_Vector3D& GetTextureMatrixRotation() const = 0;
    virtual void SetTextureMatrixScaling(const KRT_Vector2D& scaling) = 0;
    virtual const KRT_Vector2D& GetTextureMatrixScaling() const = 0;
    virtual void SetTextureMatrixCenter(const KRT_Vector2D& center) = 0;
    virtual const KRT_Vector2D& GetTextureMatrixCenter() const = 0;
    // The flag that asks the update pass to rebuild the texture matrix.
    virtual bool* GetUpdateFlagAddress() { return &m_bUpdate; }

    // Stores the image when the object is one (kind IMAGE or VDOIMAGE). Anything else,
    // an empty reference included, may come from a damaged file: it is logged and the
    // texture keeps what it had; the answer is then false.
    bool SetImage(const std::shared_ptr<KRT_Base>& image);
    // The external image when one is set, otherwise the texture's own image.
    std::shared_ptr<KRT_Image> GetImage() const;
    const std::shared_ptr<KRT_Image>& GetOwnImage() const { return m_spImage; }

    void SetExternalImage(std::shared_ptr<KRT_Image> image);
    const std::shared_ptr<KRT_Image>& GetExternalImage() const { return m_spExternalImage; }
    void SetExternalImageName(const std::wstring& name) { m_strExternalImageName = name; }
    const std::wstring& GetExternalImageName() const { return m_strExternalImageName; }
    void SetChangeExternalImage(bool change) { m_bChangeExternalImage = change; }
    bool GetChangeExternalImage() const { return m_bChangeExternalImage; }

    void SetAutoScaleForImage(bool autoScale) { m_bAutoScale = autoScale; }
    bool GetAutoScaleForImage() const { return m_bAutoScale; }
    void SetOriginalAutoScaleForImage(bool autoScale) { m_bOriginalAutoScale = autoScale; }
    bool GetOriginalAutoScaleForImage() const { return m_bOriginalAutoScale; }

    // Kept as signed 16-bit values.
    void SetBorderCropWidth(int width) { m_iBorderCropWidth = static_cast<int16_t>(width); }
    int GetBorderCropWidth() const { return m_iBorderCropWidth; }
    void SetBorderCropHeight(int height) { m_iBorderCropHeight = static_cast<int16_t>(height); }
    int GetBorderCropHeight() const { return m_iBorderCropHeight; }

    // 0 none, 1 object-linear planes from the texture-matrix rotation, 2 sphere map.
    void SetTexCoordGenMode(int mode) { m_iTexCoordGenMode = mode; }
    int GetTexCoordGenMode() const { return m_iTexCoordGenMode; }
    // 1 nearest, 3 mipmapped, anything else linear.
    void SetFilterMode(int mode) { m_iFilterMode = mode; }
    int GetFilterMode() const { return m_iFilterMode; }
    // 0 blend toward black, 1 decal, 2 modulate, 3 add, 4 and 5 combiner set-ups.
    void SetEnvMode(int mode) { m_iEnvMode = mode; }
    int GetEnvMode() const { return m_iEnvMode; }
    // 0 repeat, 1 clamp to edge, anything else leaves the device setting.
    void SetWrapMode(int mode) { m_iWrapMode = mode; }
    int GetWrapMode() const { return m_iWrapMode; }
    // Picks the minification filter of the mipmapped filter mode.
    void SetMipmapFilter(int filter) { m_iMipmapFilter = filter; }
    int GetMipmapFilter() const { return m_iMipmapFilter; }
    // The constant colour of texture combining, for all four components.
    void SetBlendValue(float value) { m_fBlendValue = value; }
    float GetBlendValue() const { return m_fBlendValue; }

    // Null until the update pass first builds the matrix.
    KRT_Matrix* GetTextureMatrix() { return m_pTextureMatrix.get(); }
    // The matrix, made as the identity on first use.
    KRT_Matrix& CreateTextureMatrix();

protected:
    KRT_Texture() = default;

    int m_iTexCoordGenMode = 0;
    int m_iFilterMode = 1;
    int m_iEnvMode = 2;
    int m_iWrapMode = 0;
    int m_iMipmapFilter = 0;
    std::shared_ptr<KRT_Image> m_spImage;
    bool m_bChangeExternalImage = false;
    std::wstring m_strExternalImageName;
    std::shared_ptr<KRT_Image> m_spExternalImage;
    std::unique_ptr<KRT_Matrix> m_pTextureMatrix;
    float m_fBlendValue = 0.0f;
    int16_t m_iBorderCropWidth = 0;
    int16_t m_iBorderCropHeight = 0;
    bool m_bUpdate = true;
    bool m_bAutoScale = false;
    bool m_bOriginalAutoScale = false;
};
