/*
 * Checks a library that keeps a separate table of objects for each scene, with one scene current
 * at a time. Adding and finding an object by id works on the current scene, while a scene's own
 * entry is set and found by scene id. Tests therefore select a scene before they add or look up,
 * and the default scene 0 is there from the start and stays.
 */
#include "import/KRT_IdTokenHashInfoLibrary.h"

#include <gtest/gtest.h>

namespace KRT_IdTokenHashInfoLibrary_test {

namespace {

TEST(KRT_IdTokenHashInfoLibrary, DefaultSceneIsCurrentAtFirst) {
    KRT_IdTokenHashInfoLibrary library;
    EXPECT_EQ(library.GetCurrentSceneId(), KRT_IdTokenHashInfoLibrary::UINT_DEFAULT_SCNID);
    EXPECT_TRUE(library.HasScene(0));
    library.AddObject(5, 7, 0xAB);
    // With false the id is looked up among the objects of the current scene; with true it is taken
    // as a scene id. The result is empty for an unknown id, so it is asserted before use.
    ASSERT_TRUE(library.FindObject(5, false));
    EXPECT_EQ(library.FindObject(5, false)->token, 7);
    EXPECT_EQ(library.FindObject(5, false)->hash, 0xABu);
    EXPECT_FALSE(library.FindObject(6, false));
}

TEST(KRT_IdTokenHashInfoLibrary, TablesArePerScene) {
    KRT_IdTokenHashInfoLibrary library;
    library.SetSceneId(10);
    library.AddObject(1, 13, 100);
    library.SetSceneId(20);
    EXPECT_FALSE(library.FindObject(1, false));
    library.AddObject(1, 7, 200);
    EXPECT_EQ(library.FindObject(1, false)->hash, 200u);
    // Going back to a scene finds its table as it was left, so id 1 has hash 100 here and 200 in
    // scene 20.
    library.SetSceneId(10);
    EXPECT_EQ(library.FindObject(1, false)->hash, 100u);
    // A later registration replaces the entry.
    library.AddObject(1, 6, 300);
    EXPECT_EQ(library.FindObject(1, false)->token, 6);
}

TEST(KRT_IdTokenHashInfoLibrary, IdZeroAndSceneZeroAreIgnored) {
    KRT_IdTokenHashInfoLibrary library;
    library.SetSceneId(3);
    library.AddObject(0, 7, 1);
    EXPECT_FALSE(library.FindObject(0, false));
    // An object id of 0 and then a scene id of 0 must each leave scene 3's entry at hash 0; only
    // the later call with both set changes it to 9.
    library.AddExternalObject(0, 3, 0, 9);
    library.AddExternalObject(8, 0, 0, 9);
    EXPECT_EQ(library.FindObject(3, true)->hash, 0u);
    library.AddExternalObject(8, 3, 0, 9);
    EXPECT_EQ(library.FindObject(3, true)->hash, 9u);
    EXPECT_EQ(library.FindObject(3, true)->token, 0);
}

TEST(KRT_IdTokenHashInfoLibrary, SceneEntryIsFoundByScene) {
    KRT_IdTokenHashInfoLibrary library;
    EXPECT_FALSE(library.FindObject(42, true));
    library.SetSceneId(42);
    // A new scene's entry is all zero until set.
    ASSERT_TRUE(library.FindObject(42, true));
    EXPECT_EQ(library.FindObject(42, true)->hash, 0u);
    library.AddExternalObject(77, 42, 0, 0x1234);
    // Moves on to another scene to show that a scene's entry is found whichever scene is current.
    library.SetSceneId(43);
    EXPECT_EQ(library.FindObject(42, true)->hash, 0x1234u);
}

TEST(KRT_IdTokenHashInfoLibrary, DeletingTheCurrentSceneFallsBackToTheDefault) {
    KRT_IdTokenHashInfoLibrary library;
    library.AddObject(1, 2, 3);
    library.SetSceneId(9);
    library.AddObject(4, 5, 6);
    library.DeleteSceneTable(9);
    EXPECT_FALSE(library.HasScene(9));
    // The current id must not go on naming a removed table, so it returns to 0, where object 1
    // from before is still present.
    EXPECT_EQ(library.GetCurrentSceneId(), 0u);
    EXPECT_TRUE(library.FindObject(1, false));
    EXPECT_FALSE(library.FindObject(9, true));
    // Deleting another scene leaves the current one.
    library.SetSceneId(11);
    // Selecting a scene is enough to create its table, so scene 11 exists and can be deleted
    // although nothing was added to it.
    library.SetSceneId(12);
    library.DeleteSceneTable(11);
    EXPECT_EQ(library.GetCurrentSceneId(), 12u);
    // The default scene's table is emptied, not removed.
    library.DeleteSceneTable(0);
    EXPECT_TRUE(library.HasScene(0));
    library.SetSceneId(0);
    EXPECT_FALSE(library.FindObject(1, false));
}

TEST(KRT_IdTokenHashInfoLibraryDeathTest, DeletingAnUnknownSceneIsAProgrammingError) {
    KRT_IdTokenHashInfoLibrary library;
    // The death runs in a child process and its error output is matched against this condition, so
    // rewording the check in the library means changing this text too.
    EXPECT_DEATH(library.DeleteSceneTable(5), "scene != m_scenes.end()");
}

} // namespace

} // namespace KRT_IdTokenHashInfoLibrary_test
