// Save letters: the letters whose files were there before the run are never saved over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "files/object_files.h"
#include "files/save_letters.h"
#include "files/file_parts_fixture.h"
#include "mesh/mesh_fixture.h"

namespace tv {
namespace {

std::string fresh_dir(const char* name) {
  const std::string d = ::testing::TempDir() + "/" + name + std::to_string(getpid());
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

TEST(SaveLetters, AnyOfTheThreeFilesTakesALetter) {
  const std::string d = fresh_dir("letters");
  std::ofstream(d + "/objectA.asc") << "x";
  std::ofstream(d + "/chunksC.bin") << "x";
  ASSERT_EQ(mkdir((d + "/objectE.3ds").c_str(), 0700), 0);  // a folder of that name counts too
  std::ofstream(d + "/objectZ.asc") << "x";                  // Z is never a save letter
  EXPECT_EQ(taken_save_letters(d), (1u << 0) | (1u << 2) | (1u << 4));
  EditorState e;
  e.saveFolder = d;
  scan_save_letters(e);
  EXPECT_EQ(e.saveLetter, 'B');
  std::filesystem::remove_all(d);
}

TEST(SaveLetters, FreeLettersCycleAndRunOut) {
  const uint32_t all = (1u << 25) - 1;
  EXPECT_EQ(free_save_letter('A', 0), 'A');
  EXPECT_EQ(free_save_letter('B', 1u << 1), 'C');
  EXPECT_EQ(free_save_letter('Y', 1u << 24), 'A');                        // after Y comes A
  EXPECT_EQ(free_save_letter('D', all & ~(1u << 1)), 'B');                 // the only free one
  EXPECT_EQ(free_save_letter('A', all), 0);
}

TEST(SaveLetters, SavesSkipTakenLettersAndCycleOverTheirOwnFiles) {
  test::FileRig p;
  p.editor.saveFolder = fresh_dir("cycle");
  test::fill_store(p.mesh, test::distinct_points(4), {{0, 1, 2}, {0, 2, 3}});
  p.editor.lettersTakenAtStart = ((1u << 25) - 1) & ~((1u << 1) | (1u << 3));  // B and D free
  std::string letters;
  for (int i = 0; i < 3; ++i) {
    save_object(file_parts(p));
    letters += p.editor.saved3dsName[6];
  }
  EXPECT_EQ(letters, "BDB");
  EXPECT_EQ(p.notes.text, "saved objectB.asc, objectB.3ds");  // no chunk ids: no chunk file
  EXPECT_FALSE(std::filesystem::exists(p.editor.saveFolder + "/objectA.asc"));
  std::filesystem::remove_all(p.editor.saveFolder);
}

}  // namespace
}  // namespace tv
