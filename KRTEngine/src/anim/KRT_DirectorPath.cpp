// Director name paths ('$' between levels, '/' between the names of one level) and the
// listing of every director's path.
#include "KRT_DirectorWalk.h"
#include "anim/KRT_Director.h"

#include <string_view>
#include <vector>

namespace {

// Every piece between separators, empty pieces included.
std::vector<std::wstring_view> Split(std::wstring_view text, wchar_t separator) {
    // The pieces are views into the caller's text and must not outlive it. "a//b" gives "a", an
    // empty piece and "b".
    std::vector<std::wstring_view> pieces;
    for (;;) {
        const size_t at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::wstring_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

// Gives null for a director that no shared pointer owns.
std::shared_ptr<KRT_Director> SharedDirector(KRT_Director& director) {
    return std::static_pointer_cast<KRT_Director>(director.weak_from_this().lock());
}

} // namespace

std::shared_ptr<KRT_Director>
KRT_Director::_FindChildDirectorByName(const std::wstring& name) const {
    // Looks at direct children only: the first child and the siblings chained after it.
    for (std::shared_ptr<KRT_Director> director = m_pChild; director; director = director->m_pNext)
        if (director->m_wsDirectorName == name)
            return director;
    return nullptr;
}

std::shared_ptr<KRT_Director>
KRT_Director::_FindDirectorByNameBreadthFirst(const std::wstring& name, bool self) {
    std::shared_ptr<KRT_Director> found;
    krt_director::BreadthFirst(*this, true, [&](KRT_Director& director) {
        // With self false the starting director is passed over even if its name fits. Returning
        // true ends the walk, so the match nearest in breadth-first order wins.
        if ((&director != this || self) && director.m_wsDirectorName == name) {
            found = SharedDirector(director);
            return true;
        }
        return false;
    });
    return found;
}

std::shared_ptr<KRT_Director> KRT_Director::FindDirectorByNamePath(const std::wstring& path) {
    if (path == KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART || path == KRT_DIRECTOR_ALL_WITH_AUTOSTART)
        return SharedDirector(*this);
    // For "A$B/C", A is searched breadth first from here, then B from A's first child, that child
    // included, and C must be a direct child of B. So '$' allows any depth below, while '/' goes
    // down exactly one level.
    const std::vector<std::wstring_view> levels = Split(path, L'$');
    std::shared_ptr<KRT_Director> from = SharedDirector(*this);
    KRT_Director* searchFrom = this;
    std::shared_ptr<KRT_Director> found;
    for (size_t level = 0; level < levels.size(); ++level) {
        const std::vector<std::wstring_view> names = Split(levels[level], L'/');
        found = searchFrom->_FindDirectorByNameBreadthFirst(std::wstring(names[0]), true);
        for (size_t i = 1; found && i < names.size(); ++i)
            found = found->_FindChildDirectorByName(std::wstring(names[i]));
        if (!found)
            return nullptr;
        // A further level needs something to search in, so a match without a child fails the whole
        // path. The shared pointer keeps the new starting point alive during its search.
        if (level + 1 < levels.size()) {
            from = found->m_pChild;
            if (!from)
                return nullptr;
            searchFrom = from.get();
        }
    }
    return found;
}

// Top-level directors by name, deeper ones by their path of names joined with '/', all
// separated by spaces, with one more space between siblings below the top level.
std::wstring KRT_Director::GetAllDirectorName() const {
    struct Item {
        const KRT_Director* director;               // null: a separating space
        std::shared_ptr<const std::wstring> prefix; // null at the top level
    };
    std::wstring text;
    std::vector<Item> pending{{this, nullptr}};
    // Each path repeats the names above it, so a deep tree's text grows much faster than its
    // number of directors; the limit also ends the walk. It is checked between items, so the last
    // one may overshoot and is cut below.
    while (!pending.empty() && text.size() <= kMaxListingLength) {
        const Item item = std::move(pending.back());
        pending.pop_back();
        if (!item.director) {
            text += L' ';
            continue;
        }
        const KRT_Director& director = *item.director;
        std::shared_ptr<const std::wstring> path;
        if (item.prefix) {
            path = std::make_shared<const std::wstring>(*item.prefix + L'/' +
                                                        director.m_wsDirectorName);
            text += L' ';
            text += *path;
        } else {
            path = std::make_shared<const std::wstring>(director.m_wsDirectorName);
            text += *path;
        }
        if (director.m_pNext) {
            // Pushed before the child and therefore taken after the child's whole tree, with the
            // separating space popped just ahead of the sibling. A sibling gets this director's
            // prefix, a child its full path. For A with child B, B's sibling D and A's sibling C
            // the text is "A  A/B  A/D C".
            pending.push_back({director.m_pNext.get(), item.prefix});
            pending.push_back({nullptr, nullptr});
        }
        if (director.m_pChild) {
            if (!item.prefix)
                text += L' ';
            pending.push_back({director.m_pChild.get(), path});
        }
    }
    if (text.size() > kMaxListingLength) {
        text.resize(kMaxListingLength);
        krt_director::Report(
            500, L"Director %s: the list of director names is cut at %u characters",
            m_wsDirectorName.c_str(), static_cast<unsigned int>(kMaxListingLength));
    }
    return text;
}
