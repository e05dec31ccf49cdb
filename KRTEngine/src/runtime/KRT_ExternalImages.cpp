/*
 * Holds images by name within a bound on their number and total bytes. The map finds an entry, the
 * list keeps the order of arrival, and each entry stores its place in that list so that Drop can
 * take it out of both. Lookups don't change the order, so the entry added first goes first.
 */
#include "runtime/KRT_ExternalImages.h"

#include "scene/KRT_Image.h"

#include <utility>

KRT_ExternalImages::Removed KRT_ExternalImages::Add(const std::wstring& name,
                                                    std::shared_ptr<KRT_Image> image,
                                                    Bound bound) {
    Removed removed;
    if (const auto found = m_images.find(name); found != m_images.end())
        removed.images.push_back(Drop(found));
    const uint64_t bytes = image ? image->GetPixelDataSize() : 0;
    m_order.push_back(name);
    m_images.emplace(name, Entry{std::move(image), bytes, std::prev(m_order.end())});
    m_bytes += bytes;

    // The newest image stays even when it alone is over the bound. With a limit of 100 bytes, 60
    // held and 50 added, the 60 go.
    while (m_images.size() > 1 && (m_images.size() > bound.images || m_bytes > bound.bytes)) {
        removed.names.push_back(m_order.front());
        removed.images.push_back(Drop(m_images.find(m_order.front())));
    }
    return removed;
}

std::shared_ptr<KRT_Image> KRT_ExternalImages::Find(const std::wstring& name) const {
    const auto found = m_images.find(name);
    return found == m_images.end() ? nullptr : found->second.image;
}

void KRT_ExternalImages::Clear() {
    m_images.clear();
    m_order.clear();
    m_bytes = 0;
}

std::shared_ptr<KRT_Image> KRT_ExternalImages::Drop(std::map<std::wstring, Entry>::iterator entry) {
    std::shared_ptr<KRT_Image> image = std::move(entry->second.image);
    m_bytes -= entry->second.bytes;
    m_order.erase(entry->second.place);
    m_images.erase(entry);
    return image;
}
