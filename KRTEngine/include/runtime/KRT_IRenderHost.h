#pragma once
// What the renderer asks of the engine runtime: external images by name and the media
// records of video inputs. The engine installs itself here; while nothing is installed the
// renderer finds no external image and no media record.
#include <memory>
#include <string>

class KRT_Clip;
class KRT_Image;

// One media record as the renderer sees it.
struct KRT_RenderMedia {
    std::shared_ptr<KRT_Clip> m_spClip;
    std::shared_ptr<KRT_Image> m_spImage;
    // The record clip's own volume, before any scene attenuates it. Attenuation always
    // starts from here so that it never compounds from frame to frame.
    int m_iBaseVolume = 0;
};

class KRT_IRenderHost {
public:
    virtual ~KRT_IRenderHost() = default;
    virtual std::shared_ptr<KRT_Image> GetExternalImage(const std::wstring& name) = 0;
    // False when no media record plays the clip of that name.
    virtual bool GetMediaByClipName(const std::wstring& name, KRT_RenderMedia& media) = 0;

    // The installed host, or null. The installer keeps the object alive until it installs
    // null again.
    static KRT_IRenderHost* Get();
    static void Set(KRT_IRenderHost* host);
};
