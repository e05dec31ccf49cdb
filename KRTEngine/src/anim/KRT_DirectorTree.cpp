// Operations on a director and the tree below it, visited breadth-first.
#include "KRT_DirectorWalk.h"
#include "anim/KRT_Director.h"

namespace {

// act on each director of the walk except this one without self, and auto-start
// directors without force; the walk still descends below the skipped ones.
template <typename Act>
void ForEachInTree(KRT_Director& start, bool siblings, bool force, bool self, Act act) {
    // The walk takes its start by reference and reads its children after act has run on it, so
    // this pointer keeps the director alive even if act drops the last other owner. It is null
    // when no shared_ptr owns the director.
    const std::shared_ptr<KRT_Base> keepAlive = start.weak_from_this().lock();
    krt_director::BreadthFirst(start, siblings, [&](KRT_Director& director) {
        // Both conditions must hold: an auto-start director given as start is still skipped with
        // self true and force false, and force does not bring start back when self is false.
        if ((&director != &start || self) && (!director.GetAutoStart() || force))
            act(director);
        // True would end the walk early; these operations go through the whole tree.
        return false;
    });
}

} // namespace

void KRT_Director::Start(bool siblings, bool force, bool self) {
    ForEachInTree(*this, siblings, force, self, [](KRT_Director& d) { d._Start(); });
}

void KRT_Director::Reset(bool siblings, bool force, bool self) {
    ForEachInTree(*this, siblings, force, self, [](KRT_Director& d) { d._Reset(); });
}

void KRT_Director::Stop(bool siblings, bool force, bool self) {
    ForEachInTree(*this, siblings, force, self, [](KRT_Director& d) { d._Stop(); });
}

void KRT_Director::Continue(bool siblings, bool force, bool self) {
    // siblings is used twice: it widens the walk here and is also handed to _Continue of each
    // director acted on.
    ForEachInTree(*this, siblings, force, self,
                  [siblings](KRT_Director& d) { d._Continue(siblings); });
}

void KRT_Director::Show(bool siblings, float time, bool force, bool self) {
    ForEachInTree(*this, siblings, force, self, [time](KRT_Director& d) { d._Show(time); });
}

void KRT_Director::SetReverse(bool siblings, bool reverse, bool force, bool self) {
    ForEachInTree(*this, siblings, force, self, [reverse](KRT_Director& d) {
        // A director that does not need processing keeps its direction, even with force.
        if (d.GetNeedToProcess())
            d.SetReverse(reverse);
    });
}

void KRT_Director::ShowTag(bool siblings, const std::wstring& name, bool force, bool self) {
    ForEachInTree(*this, siblings, force, self, [&name](KRT_Director& d) {
        // The tag is looked up in each director separately, so the same name may lead to different
        // times, and a director without that tag is left as it is.
        if (const KRT_StopTag* tag = d.GetStopTag(name))
            d._Show(tag->GetTagTime());
    });
}

void KRT_Director::PlayToTag(bool siblings, const std::wstring& name, bool force, bool self) {
    ForEachInTree(*this, siblings, force, self, [&name](KRT_Director& d) { d._PlayToTag(name); });
}

void KRT_Director::PlayToTime(bool siblings, float time, bool force, bool self) {
    ForEachInTree(*this, siblings, force, self, [time](KRT_Director& d) { d._PlayToTime(time); });
}
