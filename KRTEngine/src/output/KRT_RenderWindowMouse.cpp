// The mouse state of a render window: position, extra data and the picked and held
// references, all written by the engine's picking and read by its mouse dispatch, possibly
// from different threads, so every access goes through the interaction lock.
#include "output/KRT_PixelSize.h"
#include "output/KRT_RenderWindow.h"
#include "playback/KRT_IPlayableObject.h"
#include "scene/KRT_Container.h"

#include <utility>

namespace {

// Setting null clears the slot. The old reference must be declared outside the locked block:
// std::mutex is not recursive, so a destructor that called back into this window while the lock
// was held would deadlock.
template <typename T>
void Store(std::mutex& lock, std::shared_ptr<T>& slot, const std::shared_ptr<T>& value) {
    // The replaced reference is released after unlocking: its destructor may run long.
    std::shared_ptr<T> old;
    {
        std::lock_guard guard(lock);
        // The exchange moves the old reference out and copies the new one in, so no object can be
        // destroyed on this line.
        old = std::exchange(slot, value);
    }
}

// The copy is made while the lock is held, so its reference is counted before another thread can
// swap the slot. The caller's object then stays alive even if the slot is replaced at once.
template <typename T> std::shared_ptr<T> Load(std::mutex& lock, const std::shared_ptr<T>& slot) {
    std::lock_guard guard(lock);
    return slot;
}

} // namespace

// Values outside the signed 16-bit range wrap: 65535 is stored as -1, and 70000 as 4464.
void KRT_RenderWindow::SetMousePosition(int x, int y) {
    std::lock_guard guard(m_interactionLock);
    // Stored as signed 16 bits, keeping the low 16 bits as the host's mouse word does.
    m_sMouseX = static_cast<int16_t>(static_cast<uint16_t>(x));
    m_sMouseY = static_cast<int16_t>(static_cast<uint16_t>(y));
}

// Both coordinates are read under one lock, so they come from the same SetMousePosition call.
// Negative values keep their sign when widened to int.
void KRT_RenderWindow::GetMousePosition(int& x, int& y) const {
    std::lock_guard guard(m_interactionLock);
    x = m_sMouseX;
    y = m_sMouseY;
}

// Locked separately from the position, so a reader that fetches both may pair this data with a
// newer position.
void KRT_RenderWindow::SetMouseExtendData(uint32_t data) {
    std::lock_guard guard(m_interactionLock);
    m_uiMouseExtendData = data;
}

uint32_t KRT_RenderWindow::GetMouseExtendData() const {
    std::lock_guard guard(m_interactionLock);
    return m_uiMouseExtendData;
}

// Does not move the previous object into the last picked slot; a caller that wants it there must
// call SetLastPickedObject itself.
void KRT_RenderWindow::SetPickedObject(const std::shared_ptr<KRT_IPlayableObject>& object) {
    Store(m_interactionLock, m_spPickedObject, object);
}
std::shared_ptr<KRT_IPlayableObject> KRT_RenderWindow::GetPickedObject() const {
    return Load(m_interactionLock, m_spPickedObject);
}
void KRT_RenderWindow::SetLastPickedObject(const std::shared_ptr<KRT_IPlayableObject>& object) {
    Store(m_interactionLock, m_spLastPickedObject, object);
}
std::shared_ptr<KRT_IPlayableObject> KRT_RenderWindow::GetLastPickedObject() const {
    return Load(m_interactionLock, m_spLastPickedObject);
}
// The slot shares ownership, so a held object stays alive until it is replaced or cleared with
// null. Left and right holds are independent of each other.
void KRT_RenderWindow::SetLMouseHoldingObject(const std::shared_ptr<KRT_IPlayableObject>& object) {
    Store(m_interactionLock, m_spLMouseHoldingObject, object);
}
std::shared_ptr<KRT_IPlayableObject> KRT_RenderWindow::GetLMouseHoldingObject() const {
    return Load(m_interactionLock, m_spLMouseHoldingObject);
}
void KRT_RenderWindow::SetRMouseHoldingObject(const std::shared_ptr<KRT_IPlayableObject>& object) {
    Store(m_interactionLock, m_spRMouseHoldingObject, object);
}
std::shared_ptr<KRT_IPlayableObject> KRT_RenderWindow::GetRMouseHoldingObject() const {
    return Load(m_interactionLock, m_spRMouseHoldingObject);
}

// Object and container are stored by separate calls, each with its own locking, so another thread
// can briefly see a new object beside the old container.
void KRT_RenderWindow::SetPickedContainer(const std::shared_ptr<KRT_Container>& container) {
    Store(m_interactionLock, m_spPickedContainer, container);
}
std::shared_ptr<KRT_Container> KRT_RenderWindow::GetPickedContainer() const {
    return Load(m_interactionLock, m_spPickedContainer);
}
void KRT_RenderWindow::SetLastPickedContainer(const std::shared_ptr<KRT_Container>& container) {
    Store(m_interactionLock, m_spLastPickedContainer, container);
}
std::shared_ptr<KRT_Container> KRT_RenderWindow::GetLastPickedContainer() const {
    return Load(m_interactionLock, m_spLastPickedContainer);
}
void KRT_RenderWindow::SetLMouseHoldingContainer(const std::shared_ptr<KRT_Container>& container) {
    Store(m_interactionLock, m_spLMouseHoldingContainer, container);
}
std::shared_ptr<KRT_Container> KRT_RenderWindow::GetLMouseHoldingContainer() const {
    return Load(m_interactionLock, m_spLMouseHoldingContainer);
}
void KRT_RenderWindow::SetRMouseHoldingContainer(const std::shared_ptr<KRT_Container>& container) {
    Store(m_interactionLock, m_spRMouseHoldingContainer, container);
}
std::shared_ptr<KRT_Container> KRT_RenderWindow::GetRMouseHoldingContainer() const {
    return Load(m_interactionLock, m_spRMouseHoldingContainer);
}
