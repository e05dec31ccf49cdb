#include "scene/KRT_Archive.h"

#include "scene/KRT_VisitorBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace KRT_Archive_test {

namespace {

// Fails the test for any visit: an archive's Accept must not call the visitor.
struct NoVisits : KRT_VisitorBase {
    void VisitContainer(std::shared_ptr<KRT_Container>) override { ADD_FAILURE(); }
    void VisitImage(std::shared_ptr<KRT_Image>) override { ADD_FAILURE(); }
};

TEST(KRTArchive, StartsEmptyReportsKind30AndIsNoLeaf) {
    auto archive = std::make_shared<KRT_Archive>();
    EXPECT_EQ(archive->GetObjectToken(), ARCHIVE);
    EXPECT_EQ(archive->GetObjectToken(), 30);
    EXPECT_FALSE(archive->IsLeaf());
    EXPECT_TRUE(archive->GetFilename().empty());
    EXPECT_EQ(archive->GetSize(), 0u);
    EXPECT_EQ(archive->GetDataPointer(), nullptr);
    NoVisits visitor;
    archive->Accept(visitor);
}

TEST(KRTArchive, KeepsNameSizeAndOwnsItsBytes) {
    KRT_Archive archive;
    archive.SetFilename(L"clip\u00e9.mov");
    std::unique_ptr<uint8_t[]> data(new uint8_t[3]{1, 2, 3});
    const uint8_t* raw = data.get();
    archive.SetDataPointer(std::move(data));
    archive.SetSize(3);
    EXPECT_EQ(archive.GetFilename(), L"clip\u00e9.mov");
    EXPECT_EQ(archive.GetSize(), 3u);
    EXPECT_EQ(archive.GetDataPointer(), raw);
    EXPECT_EQ(archive.GetDataPointer()[2], 3);
    // Replacing the bytes frees the old ones (checked by the address sanitizer).
    archive.SetDataPointer(std::unique_ptr<uint8_t[]>(new uint8_t[1]{9}));
    EXPECT_EQ(archive.GetDataPointer()[0], 9);
}

} // namespace

} // namespace KRT_Archive_test
