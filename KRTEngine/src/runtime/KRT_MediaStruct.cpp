#include "runtime/KRT_MediaStruct.h"

#include "anim/KRT_Clip.h"
#include "runtime/KRT_IDecoderPlugin.h"
#include "scene/KRT_Image.h"

KRT_MediaStruct::KRT_MediaStruct(std::unique_ptr<KRT_MediaBuffer> mediaBuffer,
                                 KRT_IDecoderPlugin* decoder, std::shared_ptr<KRT_Clip> clip,
                                 std::shared_ptr<KRT_Image> image, bool textureFlag,
                                 bool sceneVideo)
    : m_spClip(std::move(clip)), m_pMediaBuffer(std::move(mediaBuffer)), m_pDecoder(decoder),
      m_spImage(std::move(image)), m_bTextureFlag(textureFlag), m_bSceneVideo(sceneVideo) {}

KRT_MediaStruct::~KRT_MediaStruct() {
    m_bRunning = false;
    // No thread starts once ending is set, so the handles taken here are the last ones.
    std::thread workers[3];
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        m_bEnding = true;
        workers[0] = std::move(m_loadThread);
        workers[1] = std::move(m_playThread);
        workers[2] = std::move(m_audioThread);
    }
    for (std::thread& worker : workers)
        if (worker.joinable())
            worker.join();
    if (m_pDecoder != nullptr)
        m_pDecoder->CloseStream();
    m_pMediaBuffer.reset();
    m_alNames.Release();
    m_spImage.reset();
    m_spClip.reset();
}
