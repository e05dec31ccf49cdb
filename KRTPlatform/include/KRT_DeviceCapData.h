#pragma once
// What the graphics device and the platform can do. The settings own one record; the
// OpenGL device fills it and writes it as "devicecap.xml" into the cache folder.
#include <atomic>
#include <string>

class KRT_DeviceCapData {
public:
    KRT_DeviceCapData();

    // The XML text of the record: ASCII, no declaration, no line end after </DC>.
    std::string GetXmlText() const;

    // Writes GetXmlText() to path. With overwrite false an existing file is left as it
    // is. A file that cannot be created is skipped without a report.
    void WriteToFile(const wchar_t* path, bool overwrite) const;

    // The largest side the engine keeps a picture at, its own choice whatever the driver
    // allows (4096 holds a 3840 x 2160 picture whole): pictures imported before the renderer
    // runs and after are kept alike. A driver whose largest is smaller lowers it.
    static constexpr int kKeptPictureSide = 4096;

    int m_iColorDepth;
    int m_iTimeStep;
    // Filled by the graphics device on the render thread while imports read it on theirs:
    // kKeptPictureSide, or the driver's largest texture side when it is smaller.
    std::atomic<int> m_iTextureSize;
    int m_iOnlySnap;
    int m_iImageCompress;
    int m_iPVR;
    int m_iCompressedTexture; // not written to the file
    int m_iMipmap;
    int m_iShader;
    int m_iAddRender;
    int m_iStencil;
    int m_iScissor;
    int m_iLinearMap;
    int m_iSphereMap;
    int m_iVideo;
    int m_iAudio;
    int m_iVideoMemory; // MiB; not written to the file
};
