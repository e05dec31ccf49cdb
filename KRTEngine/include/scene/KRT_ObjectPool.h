#pragma once
// The process-wide registry of named shared scene objects: the text engine keeps its
// fonts here so that a font named by several texts is built once.
#include "KRTSingleton.h"
#include "scene/KRT_Base.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class KRT_ObjectPool {
public:
    // The one pool; the engine creates it at construction and deletes it at destruction.
    class KRT_ObjectPoolClass : public KRT_Singleton<KRT_ObjectPoolClass> {
    public:
        KRT_ObjectPoolClass() = default;

    private:
        friend class KRT_ObjectPool;

        // Fonts may be prepared by a loader thread while frames run.
        mutable std::mutex m_mutex;
        std::map<std::wstring, std::shared_ptr<KRT_Base>> m_objects;
    };

    KRT_ObjectPool() = delete;

    // False, and the pool unchanged, when the name is taken or there is no object (logged).
    template <typename T>
    static bool AddObject(const std::wstring& name, std::shared_ptr<T> object) {
        return AddBaseObject(name, std::static_pointer_cast<KRT_Base>(std::move(object)));
    }
    static bool Exist(const std::wstring& name);
    // Lets go of the object under the name; nothing when there is none.
    static void RemoveObject(const std::wstring& name);
    // The object stored under the name; empty (logged) when there is none.
    static std::shared_ptr<KRT_Base> GetFontObject(const std::wstring& name);

private:
    static bool AddBaseObject(const std::wstring& name, std::shared_ptr<KRT_Base> object);
};
