#pragma once
// Loops over director trees shared by the director's source files, and its log lines.
// The links of a director tree form a forest (each director is linked from at most one
// place and never from below itself), so every walk visits each director once.
#include "KRTError.h"
#include "anim/KRT_Director.h"

#include <deque>
#include <memory>
#include <vector>

namespace krt_director {

template <typename... Args> void Report(unsigned int code, const wchar_t* format, Args... args) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(code, L"Director", format, args...);
}

// visit(KRT_Director&) for every director reached from first through child and next
// links, first included, in no particular order.
template <typename Visit>
void ForEachReachable(const std::shared_ptr<KRT_Director>& first, Visit visit) {
    std::vector<std::shared_ptr<KRT_Director>> pending;
    if (first)
        pending.push_back(first);
    while (!pending.empty()) {
        std::shared_ptr<KRT_Director> director = std::move(pending.back());
        pending.pop_back();
        visit(*director);
        if (auto next = director->GetNext())
            pending.push_back(std::move(next));
        if (auto child = director->GetChild())
            pending.push_back(std::move(child));
    }
}

// The breadth-first order of the tree operations: start, then (with siblings) its next
// siblings, then level by level, each level in sibling order. visit(KRT_Director&)
// answers true to end the walk.
template <typename Visit> void BreadthFirst(KRT_Director& start, bool siblings, Visit visit) {
    std::deque<std::shared_ptr<KRT_Director>> queue;
    auto enqueueChain = [&queue](std::shared_ptr<KRT_Director> director) {
        for (; director; director = director->GetNext())
            queue.push_back(director);
    };
    if (siblings)
        enqueueChain(start.GetNext());
    if (visit(start))
        return;
    enqueueChain(start.GetChild());
    while (!queue.empty()) {
        std::shared_ptr<KRT_Director> director = std::move(queue.front());
        queue.pop_front();
        if (visit(*director))
            return;
        enqueueChain(director->GetChild());
    }
}

} // namespace krt_director
