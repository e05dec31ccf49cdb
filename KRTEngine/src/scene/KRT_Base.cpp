/*
 * Gives scene objects a shared live count, an id and defaults that ignore visitors and expose no
 * data. The id is set directly or hashed from bytes, and must not be 0 when GetID reads it.
 */
#include "scene/KRT_Base.h"

#include "KRTAssert.h"
#include "math/Hash.h"

std::atomic<int32_t> KRT_Base::m_iObjectCount{0};

KRT_Base::KRT_Base() {
    ++m_iObjectCount;
}

KRT_Base::~KRT_Base() {
    --m_iObjectCount;
}

void KRT_Base::Accept(KRT_IVisitor&) {}

uint32_t KRT_Base::GetID() const {
    KRT_ASSERT(m_iId != 0);
    return m_iId;
}

void KRT_Base::SetID(uint32_t id) {
    m_iId = id;
}

void KRT_Base::SetID(const char* data, unsigned int length) {
    Hash hash;
    hash.Calculate(data, length);
    m_iId = hash.GetFinalHashValue();
}

void KRT_Base::GetDataPointer(TARGET, void*& value, bool*& changed) {
    value = nullptr;
    changed = nullptr;
}

// The hash's element-id step lives with the scene root it reads, so that the math area
// needs nothing of the scene.
unsigned int Hash::AddElementIDAndToken(const std::shared_ptr<KRT_Base>& object) {
    if (!object)
        return GetFinalHashValue();
    AddUInt32(object->GetID());
    const uint16_t token = object->GetObjectToken();
    // The token goes in low byte first, so 0x1234 is hashed as 0x34, 0x12 whatever the machine's
    // byte order.
    const unsigned char bytes[2] = {static_cast<unsigned char>(token),
                                    static_cast<unsigned char>(token >> 8)};
    return Calculate(bytes, sizeof bytes);
}
