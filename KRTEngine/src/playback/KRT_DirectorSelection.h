#pragma once
// Which directors a name path selects, and with which flags the tree operation runs on
// them: "" the default director's whole tree without the auto-start directors, "*" the
// whole tree, any other text the director the path names and its subtree.
#include <memory>
#include <string>

class KRT_Director;

namespace KRT_DirectorSelection {

struct Selection {
    std::shared_ptr<KRT_Director> director; // empty when nothing matches
    bool siblings = false;
    bool force = true;
    bool self = true;
};

bool SelectsWholeTree(const std::wstring& path);
// defaultDirector may be empty; then nothing matches.
Selection Select(const std::shared_ptr<KRT_Director>& defaultDirector, const std::wstring& path);

} // namespace KRT_DirectorSelection
