#pragma once
// The images that pages and commands load under names of their own choosing, for textures to
// show by name. The names come from outside, so the table keeps to a number of images and of
// pixel bytes: past either, the images added longest ago leave it (a texture that shows one
// keeps it until it changes). The image added last always stays. Not locked: the engine
// guards it.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KRT_Image;

class KRT_ExternalImages {
public:
    struct Bound {
        size_t images = 0;
        uint64_t bytes = 0;
    };

    // What an Add took out: the names dropped to keep to the bound, oldest first, and every
    // image that left (a replaced one too), for the caller to let go of outside its lock.
    struct Removed {
        std::vector<std::wstring> names;
        std::vector<std::shared_ptr<KRT_Image>> images;
    };

    // Adds the image under name, or replaces the one there (the name then counts as added
    // now).
    Removed Add(const std::wstring& name, std::shared_ptr<KRT_Image> image, Bound bound);
    // Empty for a name the table does not hold.
    std::shared_ptr<KRT_Image> Find(const std::wstring& name) const;
    void Clear();

    size_t Count() const { return m_images.size(); }
    uint64_t Bytes() const { return m_bytes; }

private:
    struct Entry {
        std::shared_ptr<KRT_Image> image;
        uint64_t bytes = 0;
        std::list<std::wstring>::iterator place; // in m_order
    };

    std::shared_ptr<KRT_Image> Drop(std::map<std::wstring, Entry>::iterator entry);

    std::map<std::wstring, Entry> m_images;
    std::list<std::wstring> m_order; // oldest first
    uint64_t m_bytes = 0;
};
