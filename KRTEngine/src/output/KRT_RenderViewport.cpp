/*
 * Stores what one viewport shows and where: position and size, a table of playable objects by
 * layer, and camera ids, video inputs and audio levels in fixed arrays. Setters that take a layer
 * or index check it against its limit and return false without storing anything, while the
 * matching getters answer with an empty or zero value. The comparison operator orders viewports by
 * Z index for KRT_RenderWindow::SortViewport. No method here takes a lock.
 */
#include "output/KRT_RenderViewport.h"

#include "output/KRT_PixelSize.h"
#include "playback/KRT_IPlayableObject.h"

#include <algorithm>
#include <cmath>

KRT_RenderViewport::KRT_RenderViewport() {
    m_audioLevels.fill(DEFAULT_AUDIO_LEVEL);
    // SetOrvandCameraID stores nothing below 0, so -1 marks a layer it has not set yet.
    m_cameraIDs.fill(-1);
}

KRT_RenderViewport::KRT_RenderViewport(int windowHandle) : KRT_RenderViewport() {
    m_iWindowHandle = windowHandle;
}

KRT_RenderViewport::~KRT_RenderViewport() = default;

// A NaN Z index sorts after every number, and two NaNs compare as equal. Plain < would be false
// both ways against any number, which breaks the strict weak ordering std::stable_sort requires.
bool KRT_RenderViewport::operator<(const KRT_RenderViewport& other) const {
    const bool thisNaN = std::isnan(m_fZIndex);
    const bool otherNaN = std::isnan(other.m_fZIndex);
    if (thisNaN || otherNaN) {
        return !thisNaN;
    }
    return m_fZIndex < other.m_fZIndex;
}

void KRT_RenderViewport::SetPosition(int left, int top) {
    m_iLeft = left;
    m_iTop = top;
}

void KRT_RenderViewport::GetPosition(int& left, int& top) const {
    left = m_iLeft;
    top = m_iTop;
}

void KRT_RenderViewport::SetSize(uint64_t width, uint64_t height) {
    SetWidth(width);
    SetHeight(height);
}

void KRT_RenderViewport::GetSize(unsigned& width, unsigned& height) const {
    width = m_usWidth;
    height = m_usHeight;
}

void KRT_RenderViewport::SetWidth(uint64_t width) {
    m_usWidth = krt_pixel::SaturateSize(width);
}

void KRT_RenderViewport::SetHeight(uint64_t height) {
    m_usHeight = krt_pixel::SaturateSize(height);
}

bool KRT_RenderViewport::SetPlayableObject(uint64_t layer,
                                           const std::shared_ptr<KRT_IPlayableObject>& object) {
    if (layer >= KRT_MAX_VIEWPORTLAYER) {
        return false;
    }
    // Narrowed only after the range check: 4294967296 cast first would become layer 0 and pass.
    const unsigned key = static_cast<unsigned>(layer);
    if (object) {
        m_layers[key] = object;
    } else {
        // A null object empties the layer, so the table gets no null entries from here.
        m_layers.erase(key);
    }
    return true;
}

std::shared_ptr<KRT_IPlayableObject> KRT_RenderViewport::GetPlayableObject(uint64_t layer) const {
    if (layer >= KRT_MAX_VIEWPORTLAYER) {
        return {};
    }
    const auto found = m_layers.find(static_cast<unsigned>(layer));
    return found == m_layers.end() ? nullptr : found->second;
}

void KRT_RenderViewport::RemoveAllPlayableObject() {
    // Taken out of the table first: SetToRemove runs with the layers already empty, so
    // nothing it calls can find the objects on this viewport again.
    auto layers = std::move(m_layers);
    // A moved-from container has unspecified contents, so clearing it is what guarantees the empty
    // table.
    m_layers.clear();
    // Counting through the layer numbers runs SetToRemove from the lowest layer up.
    for (unsigned layer = 0; layer < KRT_MAX_VIEWPORTLAYER; ++layer) {
        const auto found = layers.find(layer);
        if (found != layers.end() && found->second) {
            found->second->SetToRemove();
        }
    }
}

bool KRT_RenderViewport::SetOrvandCameraID(uint64_t layer, int id) {
    if (layer >= KRT_MAX_VIEWPORTLAYER) {
        return false;
    }
    m_cameraIDs[layer] = id > 0 ? id : 0;
    return true;
}

int KRT_RenderViewport::GetOrvandCameraID(uint64_t layer) const {
    return layer < KRT_MAX_VIEWPORTLAYER ? m_cameraIDs[layer] : 0;
}

bool KRT_RenderViewport::SetVideoInput(uint64_t index, const std::wstring& url) {
    if (index >= KRT_MAX_VIEWPORTVIDEO) {
        return false;
    }
    m_videoInputs[index] = url;
    return true;
}

std::wstring KRT_RenderViewport::GetVideoInput(uint64_t index) const {
    return index < KRT_MAX_VIEWPORTVIDEO ? m_videoInputs[index] : std::wstring();
}

// Gives the lowest index holding exactly this text, or -1 when no input does.
int KRT_RenderViewport::HasVideo(const std::wstring& url) const {
    const auto found = std::find(m_videoInputs.begin(), m_videoInputs.end(), url);
    return found == m_videoInputs.end() ? -1 : static_cast<int>(found - m_videoInputs.begin());
}

bool KRT_RenderViewport::SetAudioLevel(uint64_t index, int level) {
    if (index >= KRT_MAX_VIEWPORTVIDEO) {
        return false;
    }
    m_audioLevels[index] = level;
    return true;
}

// An index out of range reads as 0, which a caller cannot tell from a stored level of 0.
int KRT_RenderViewport::GetAudioLevel(uint64_t index) const {
    return index < KRT_MAX_VIEWPORTVIDEO ? m_audioLevels[index] : 0;
}
