#pragma once
// What the renderer asks of the engine runtime: external images by name, the media
// records of video inputs and the reset of video texture scaling. The engine installs
// itself here; while nothing is installed the renderer finds no external image and no
// media record.
#include <memory>
#include <string>

class KRT_Image;
class KRT_Scene;
struct KRT_MediaStruct;

class KRT_IRenderHost {
public:
    virtual ~KRT_IRenderHost() = default;
    virtual std::shared_ptr<KRT_Image> GetExternalImage(const std::wstring& name) = 0;
    // The media record whose clip has that name, or null. The engine owns the records and
    // frees them under its video lock, which the caller holds (the frame loop holds it
    // through each render pass).
    virtual KRT_MediaStruct* GetMediaByClipName(const std::wstring& name) const = 0;
    // Whether the record's clip is used in the scene's container tree.
    virtual bool IsMediaInUse(const KRT_MediaStruct& media,
                              std::shared_ptr<KRT_Scene> scene) const = 0;
    // Makes every playable object recompute the texture scaling of its video images.
    virtual void ResetTextureAutoScaleForVideoImages() = 0;

    // The installed host, or null. The installer keeps the object alive until it installs
    // null again.
    static KRT_IRenderHost* Get();
    static void Set(KRT_IRenderHost* host);
};
