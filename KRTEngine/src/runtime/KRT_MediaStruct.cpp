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

void KRT_MediaStruct::EndWork() {
    std::lock_guard<std::mutex> guard(m_threadLock);
    EndWorkLocked();
}

void KRT_MediaStruct::EndWorkLocked() {
    // Both change under the handle lock, where a load sets running and starts the audio
    // thread: a load that ends after this sets nothing running that no one would stop.
    m_bEnding = true;
    m_bRunning = false;
}

KRT_MediaStruct::~KRT_MediaStruct() {
    // No thread starts once ending is set, so the handles taken here are the last ones.
    std::thread workers[3];
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        EndWorkLocked();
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
