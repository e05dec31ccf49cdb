/*
 * Checks a table of buffer sizes against a live context: sizes recorded while a buffer is bound
 * are answered from the table, and names without a record are still measured through the driver.
 * Uploads leave their buffer bound, because recording works on the current array binding.
 */
#include <epoxy/gl.h>

#include "../support/EglTestContext.h"

#include "render/KRT_GLBufferSizes.h"

#include <gtest/gtest.h>

#include <vector>

namespace KRT_GLBufferSizes_gl_test {

namespace {

GLuint Upload(GLsizeiptr bytes) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    const std::vector<char> data(static_cast<size_t>(bytes), 1);
    glBufferData(GL_ARRAY_BUFFER, bytes, data.data(), GL_STATIC_DRAW);
    return name;
}

TEST(GLBufferSizesGL, RecordedSizesAnswerWithoutTheDriverAndOthersAreAsked) {
    quelm::test::EglTestContext context;
    ASSERT_TRUE(context.IsCurrent()) << context.Error();
    KRT_GLBufferSizes sizes;

    const GLuint recorded = Upload(48);
    sizes.RecordBoundArrayBuffer(recorded);
    // With nothing bound, the 48 has to come from the record.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ASSERT_EQ(sizes.Find(recorded), 48);
    EXPECT_TRUE(sizes.Covers(recorded, 48));
    EXPECT_FALSE(sizes.Covers(recorded, 49));
    // Name 0 is no buffer, so it does not cover even zero bytes.
    EXPECT_FALSE(sizes.Covers(0, 0));

    const GLuint foreign = Upload(24);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_FALSE(sizes.Find(foreign).has_value());
    EXPECT_TRUE(sizes.Covers(foreign, 24));
    EXPECT_FALSE(sizes.Covers(foreign, 25));

    // A name given back is asked of the driver again, whatever it was recorded as.
    glDeleteBuffers(1, &recorded);
    // Without the record the driver is asked, and the deleted name has no bytes left to cover.
    sizes.Forget(recorded);
    EXPECT_FALSE(sizes.Covers(recorded, 1));
    glBindBuffer(GL_ARRAY_BUFFER, foreign);
    sizes.RecordBoundArrayBuffer(foreign);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ASSERT_EQ(sizes.Find(foreign), 24);
    sizes.Clear();
    EXPECT_FALSE(sizes.Find(foreign).has_value());

    glDeleteBuffers(1, &foreign);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace

} // namespace KRT_GLBufferSizes_gl_test
