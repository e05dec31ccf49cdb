/*
 * Maps a name path to the director an operation starts at and the flags it runs with. The two
 * reserved paths select the default director itself; other text is looked up below it.
 */
#include "KRT_DirectorSelection.h"

#include "anim/KRT_Director.h"

namespace KRT_DirectorSelection {

bool SelectsWholeTree(const std::wstring& path) {
    return path == KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART ||
           path == KRT_Director::KRT_DIRECTOR_ALL_WITH_AUTOSTART;
}

Selection Select(const std::shared_ptr<KRT_Director>& defaultDirector, const std::wstring& path) {
    Selection selection;
    if (!defaultDirector) {
        return selection;
    }
    if (path == KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART) {
        // The flags follow the field order: siblings, force, self.
        selection = {defaultDirector, true, false, true};
    } else if (path == KRT_Director::KRT_DIRECTOR_ALL_WITH_AUTOSTART) {
        selection = {defaultDirector, true, true, true};
    } else {
        // The director is empty when the lookup finds none, so callers test it first.
        selection = {defaultDirector->FindDirectorByNamePath(path), false, true, true};
    }
    return selection;
}

} // namespace KRT_DirectorSelection
