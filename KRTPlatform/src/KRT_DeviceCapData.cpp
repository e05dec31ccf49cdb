#include "KRT_DeviceCapData.h"

#include "KRTAssert.h"
#include "KRTCacheFile.h"
#include "UtfConverter.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

KRT_DeviceCapData::KRT_DeviceCapData()
    : m_iColorDepth(32), m_iTimeStep(2), m_iTextureSize(kKeptPictureSide), m_iOnlySnap(0), m_iImageCompress(1),
      m_iPVR(0), m_iCompressedTexture(1), m_iMipmap(1), m_iShader(0), m_iAddRender(1),
      m_iStencil(1), m_iScissor(1), m_iLinearMap(1), m_iSphereMap(1), m_iVideo(1), m_iAudio(1),
      m_iVideoMemory(256) {}

std::string KRT_DeviceCapData::GetXmlText() const {
    // 15 fields of at most 11 characters each on top of the fixed tags.
    char text[1024];
    const int length = std::snprintf(
        text, sizeof text,
        "<DC>\n\t<COLORDEPTH>%d</COLORDEPTH>\n\t<TIMESTEP>%d</TIMESTEP>\n"
        "\t<TEXTURESIZE>%d</TEXTURESIZE>\n\t<ONLYSNAP>%d</ONLYSNAP>\n"
        "\t<IMAGECOMPRESS>%d</IMAGECOMPRESS>\n\t<PVR>%d</PVR>\n\t<MIPMAP>%d</MIPMAP>\n"
        "\t<SHADER>%d</SHADER>\n\t<ADD_RENDER>%d</ADD_RENDER>\n\t<STENCIL>%d</STENCIL>\n"
        "\t<SCISSOR>%d</SCISSOR>\n\t<LINEAR_MAP>%d</LINEAR_MAP>\n"
        "\t<SPHERE_MAP>%d</SPHERE_MAP>\n\t<VIDEO>%d</VIDEO>\n\t<AUDIO>%d</AUDIO>\n</DC>",
        m_iColorDepth, m_iTimeStep, m_iTextureSize.load(), m_iOnlySnap, m_iImageCompress, m_iPVR,
        m_iMipmap, m_iShader, m_iAddRender, m_iStencil, m_iScissor, m_iLinearMap, m_iSphereMap,
        m_iVideo, m_iAudio);
    KRT_ASSERT(length > 0 && static_cast<size_t>(length) < sizeof text);
    return std::string(text, static_cast<size_t>(length));
}

void KRT_DeviceCapData::WriteToFile(const wchar_t* path, bool overwrite) const {
    KRT_ASSERT(path);
    const std::string narrowPath = UtfConverter::ToUtf8(path);
    if (narrowPath.empty())
        return;
    const std::string text = GetXmlText();
    if (overwrite) {
        // Whole or not at all: a reader never sees half the text, and whatever entry held
        // the name (a link, a FIFO) is replaced rather than written through.
        KRTCacheFile::NewFile file(narrowPath, 0644);
        if (file.IsOpen() && file.Write(text.data(), text.size()))
            file.Commit();
        return;
    }
    // O_EXCL makes "leave an existing file alone" one step, without a window between
    // the check and the creation.
    const KRTCacheFile::Descriptor file =
        KRTCacheFile::Open(narrowPath, O_WRONLY | O_CREAT | O_EXCL, 0644);
    size_t done = 0;
    while (file && done < text.size()) {
        const ssize_t n = ::write(file.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}
