#pragma once
// The root of every scene object: id, content hash, animated flag, object kind, the
// visitor entry and the binding of animation channels to fields by property code.
#include "import/KRT_Token.h"

#include <atomic>
#include <cstdint>
#include <memory>

class KRT_IVisitor;

class KRT_Base : public std::enable_shared_from_this<KRT_Base> {
public:
    // Property codes are plain numbers fixed by the scene files.
    using TARGET = uint32_t;

    KRT_Base();
    KRT_Base(const KRT_Base&) = delete;
    KRT_Base& operator=(const KRT_Base&) = delete;
    virtual ~KRT_Base();

    virtual void Accept(KRT_IVisitor& visitor);
    virtual uint32_t GetID() const;
    // False for an object no package named: one the engine made, or one named by a hash of
    // outside text that came out 0. GetID is only for objects that have an id.
    bool HasID() const { return m_iId != 0; }
    virtual void SetID(uint32_t id);
    // The id of a name: the running hash of the bytes.
    virtual void SetID(const char* data, unsigned int length);
    virtual bool IsAnimated() const { return m_bAnimated; }
    virtual void SetAnimated(bool animated) { m_bAnimated = animated; }
    virtual KRT_TOKEN GetObjectToken() const = 0;
    virtual bool IsLeaf() const = 0;
    // The address of the field a channel may write for this code and the address of the
    // flag it raises after writing. Both outputs are always written; null where there is
    // nothing.
    virtual void GetDataPointer(TARGET code, void*& value, bool*& changed);
    virtual void SetHash(uint32_t hash) { m_uiHash = hash; }
    virtual uint32_t GetHash() const { return m_uiHash; }

    // Number of live scene objects; informative only.
    static int32_t GetObjectCount() { return m_iObjectCount.load(); }

protected:
    // A shared reference to this object as its own class, for Accept.
    template <typename T> std::shared_ptr<T> SharedAs() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

    uint32_t m_iId = 0;

private:
    uint32_t m_uiHash = 0;
    bool m_bAnimated = false;
    static std::atomic<int32_t> m_iObjectCount;
};
