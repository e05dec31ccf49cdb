// Arbitrary bytes as the payload of one geometry, resource, image, texture, container-
// function, clip, clipper, archive, particle, base-font, text or text-container record: the
// first byte picks the kind's reader, the rest is the payload. Every reader must stay inside
// the payload and never stop the program; a geometry it builds holds whole triangles of
// vertices it has, an emitter holds no more particles than it can, an archive has a plain
// name and no more bytes than the payload, a base font's outlines close their points in
// order.
#include "KRTConfig.h"
#include "anim/KRT_ArchiveFileName.h"
#include "anim/KRT_Clip.h"
#include "import/BinReader.h"
#include "import/KRTObjectLoader.h"
#include "render/KRT_Particle.h"
#include "scene/KRT_Archive.h"
#include "scene/KRT_Base.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Clipper.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_Geometry.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Light.h"
#include "scene/KRT_LookAt.h"
#include "scene/KRT_Texture.h"
#include "scene/KRT_Transformation.h"
#include "scene/KRT_WindowMask.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextContainer.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

using Reader = std::shared_ptr<KRT_Base> (*)(KRTObjectLoader&, BinReader*);

template <auto Read> std::shared_ptr<KRT_Base> Call(KRTObjectLoader& loader, BinReader* reader) {
    return (loader.*Read)(reader);
}

constexpr Reader kReaders[] = {
    Call<&KRTObjectLoader::LoadGeometry>,
    Call<&KRTObjectLoader::LoadGeometry2D>,
    Call<&KRTObjectLoader::LoadGeometryHalf>,
    Call<&KRTObjectLoader::LoadGeometry2DHalf>,
    Call<&KRTObjectLoader::LoadCameraF>,
    Call<&KRTObjectLoader::LoadInfiniteLightF>,
    Call<&KRTObjectLoader::LoadLocalLightF>,
    Call<&KRTObjectLoader::LoadSpotLightF>,
    Call<&KRTObjectLoader::LoadMaterialF>,
    Call<&KRTObjectLoader::LoadColorF>,
    Call<&KRTObjectLoader::LoadTransformationF>,
    Call<&KRTObjectLoader::LoadExpertF>,
    Call<&KRTObjectLoader::LoadLookAt>,
    Call<&KRTObjectLoader::LoadWindowMaskF>,
    Call<&KRTObjectLoader::LoadImage>,
    Call<&KRTObjectLoader::LoadVdoImage>,
    Call<&KRTObjectLoader::LoadTextureF>,
    Call<&KRTObjectLoader::LoadAlphaFunc>,
    Call<&KRTObjectLoader::LoadMaskFunc>,
    Call<&KRTObjectLoader::LoadClipperValueFunc>,
    Call<&KRTObjectLoader::LoadZSortOffFunc>,
    Call<&KRTObjectLoader::LoadActiveFunc>,
    Call<&KRTObjectLoader::LoadCharAdvanceFunc>,
    Call<&KRTObjectLoader::LoadMaskInvertFunc>,
    Call<&KRTObjectLoader::LoadActiveCameraIndexFunc>,
    Call<&KRTObjectLoader::LoadInteractiveFunc>,
    Call<&KRTObjectLoader::LoadClipper>,
    Call<&KRTObjectLoader::LoadVideoClipF>,
    Call<&KRTObjectLoader::LoadAudioClipF>,
    Call<&KRTObjectLoader::LoadExternalVideoClipF>,
    Call<&KRTObjectLoader::LoadArchiveF>,
    Call<&KRTObjectLoader::LoadParticle>,
    Call<&KRTObjectLoader::LoadBaseFont>,
    Call<&KRTObjectLoader::LoadTextContainer>,
    Call<&KRTObjectLoader::LoadTextContainer2>,
    Call<&KRTObjectLoader::LoadTextContainer3>,
    Call<&KRTObjectLoader::LoadText>,
    Call<&KRTObjectLoader::LoadText2>,
};

// Contour ends that rise and close on the last point; no contours without points.
bool IsClosedOutline(const FT_Outline& outline) {
    if (outline.n_points < 0 || outline.n_contours < 0)
        return false;
    if (outline.n_contours == 0)
        return outline.n_points == 0;
    int previous = -1;
    for (int c = 0; c < outline.n_contours; ++c) {
        if (outline.contours[c] <= previous || outline.contours[c] >= outline.n_points)
            return false;
        previous = outline.contours[c];
    }
    return previous == outline.n_points - 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static KRTConfig config; // the device limit of decoded pictures
    if (size < 1 || size > (1u << 20))
        return 0;
    const Reader read = kReaders[data[0] % std::size(kReaders)];
    const uint32_t length = static_cast<uint32_t>(size - 1);
    // A copy of exactly the payload, so that a read past it is a heap overflow.
    const std::unique_ptr<uint8_t[]> payload(new uint8_t[length]);
    std::copy(data + 1, data + size, payload.get());

    KRTObjectLoader loader;
    const std::unique_ptr<BinReader> reader = BinReader::GetBinReaderMem();
    reader->SetReadLength(length);
    reader->SetMemPtr(reinterpret_cast<const char*>(payload.get()));
    reader->SetTotalRead(0);
    const std::shared_ptr<KRT_Base> object = read(loader, reader.get());
    if (reader->GetTotalRead() > length)
        std::abort();
    if (const auto geometry = std::dynamic_pointer_cast<KRT_Geometry>(object)) {
        if (geometry->GetIndexCount() % 3 != 0)
            std::abort();
        for (int i = 0; i < geometry->GetIndexCount(); ++i)
            if (geometry->GetIndexPointer()[i] >= geometry->GetVertexCount())
                std::abort();
    }
    if (const auto emitter = std::dynamic_pointer_cast<KRT_Particle>(object)) {
        if (emitter->GetNumberOfParticle() < 0 ||
            emitter->GetNumberOfParticle() > KRT_Particle::MAX_PARTICLES)
            std::abort();
    }
    if (const auto archive = std::dynamic_pointer_cast<KRT_Archive>(object)) {
        if (!KRT_ArchiveFileName::IsPlain(archive->GetFilename()) || archive->GetSize() >= length)
            std::abort();
    }
    if (const auto font = std::dynamic_pointer_cast<KRT_BaseFont>(object)) {
        for (uint32_t g = 0; g < font->GetGlyphCount(); ++g)
            if (!IsClosedOutline(font->GetGlyph(g)->m_outline))
                std::abort();
    }
    return 0;
}
