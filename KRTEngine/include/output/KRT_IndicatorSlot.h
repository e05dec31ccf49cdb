#pragma once
// One indicator of a render window (downloading or streaming): a default playable object,
// a current one that replaces it while set, and the names of the director and control
// channel that drive it. It holds no lock; the window guards it.
#include <memory>
#include <string>

class KRT_IPlayableObject;

class KRT_IndicatorSlot {
public:
    // An empty name keeps the stored one.
    struct Names {
        std::wstring m_strProgressDirector;
        std::wstring m_strInOutDirector;
        std::wstring m_strCountCtrl;
    };

    KRT_IndicatorSlot();

    // The object becomes the default and goes on air (status 1). False for an empty
    // object: nothing changed.
    bool SetDefault(const std::shared_ptr<KRT_IPlayableObject>& object, const Names& names);
    // The old current object goes off air; the new one goes on air and the default off, or,
    // without a new one, the default goes back on air.
    void SetCurrent(const std::shared_ptr<KRT_IPlayableObject>& object, const Names& names);

    std::shared_ptr<KRT_IPlayableObject> Get() const {
        return m_spCurrent ? m_spCurrent : m_spDefault;
    }
    bool UseDefault() const { return !m_spCurrent; }
    const Names& GetNames() const { return m_names; }

private:
    void StoreNames(const Names& names);

    std::shared_ptr<KRT_IPlayableObject> m_spDefault;
    std::shared_ptr<KRT_IPlayableObject> m_spCurrent;
    Names m_names;
};
