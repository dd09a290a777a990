// The start-up object, merge and replace, and "save obj." with its letter and three files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "files/asc.h"
#include "files/chunk_file.h"
#include "files/object_3ds_builder.h"
#include "files/object_fake_platform.h"
#include "files/object_files.h"
#include "files/object_store_fixture.h"
#include "files/file_parts_fixture.h"

namespace tv {
namespace {

// Runs the object-file code end to end against real files in a fresh folder per test, with a fake
// platform supplying the answers of the file dialog. A test writes its input with spit or
// cube_3ds, puts the path in the platform's answers, calls the function under test, then compares
// the rig's mesh and editor state, the message boxes and any saved files with what it expects. The
// folder is deleted before it is made, so leftovers of an earlier run cannot satisfy a check. Its
// name goes into a shell command between single quotes and so must not contain one.
std::string temp_dir(const char* name) {
  const std::string d = ::testing::TempDir() + "/" + name;
  std::string cmd = "rm -rf '" + d + "' && mkdir -p '" + d + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return d;
}

// A file that cannot be opened reads as an empty string, so a non-empty result also shows that the
// file exists.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the code under test opens it.
void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string cube_3ds(float offset = 0) {
  MeshStore s;
  std::vector<Vec3> v = test::cube_vertices();
  for (Vec3& p : v) p.x += offset;
  test::fill_store(s, v, test::cube_faces());
  // Runs after the shift, so screenVertices holds the moved positions when build_3ds is called.
  std::copy(v.begin(), v.end(), s.screenVertices);
  ByteBlock b = build_3ds(s);
  // The size is passed because the bytes contain zeros; a plain C string would stop at the first
  // one.
  return std::string(reinterpret_cast<const char*>(b.data), b.size);
}

TEST(StartupObject, ReadsTheChosenFileWhole) {
  const std::string dir = temp_dir("startup");
  spit(dir + "/a.3ds", cube_3ds());
  spit(dir + "/b.asc", "Tri-mesh, Vertices: 0 Faces: 0\n");
  for (const char* name : {"/a.3ds", "/b.asc"}) {
    test::FileRig p;
    test::DialogPlatform platform;
    p.platform = &platform;
    platform.answers.push_back(dir + name);
    open_startup_object(file_parts(p));
    EXPECT_EQ(p.editor.objectFileImage.size, slurp(dir + name).size());
    // Compared as std::string to match the text; two const char* would compare addresses.
    EXPECT_EQ(p.editor.objectFileImage.isAsc, std::string(name) == "/b.asc");
    EXPECT_TRUE(platform.boxes.empty());
  }
}

TEST(StartupObject, CancelOrUnreadableEndsTheProgram) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    // -1 in the cases where no allocation is to fail; 0 makes the first one under the guard fail.
    long failAllocation;
    std::vector<std::string> boxes;
    int code;  // a cancelled choice is no failure
  };
  const std::string dir = temp_dir("startup_fail");
  spit(dir + "/ok.3ds", cube_3ds());
  const Case cases[] = {
      {"cancelled", {}, -1, {}, 0},
      {"missing file", {dir + "/missing.3ds"}, -1, {"Not an 3d object file or read error."}, 1},
      {"a folder", {dir}, -1, {"Not an 3d object file or read error."}, 1},
      {"no memory for the image", {dir + "/ok.3ds"}, 0, {"Memory fail.", "Not an 3d object file or read error."}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FileRig p;
    test::DialogPlatform platform;
    RecordingReporter rec;
    p.mesh.reporter = &rec;
    p.platform = &platform;
    platform.answers.assign(c.answers.begin(), c.answers.end());
    // Neither expected code is -1, so a call that returns without ending the program fails the
    // check below.
    int code = -1;
    {
      // Lives in its own block so that the checks after it, which allocate strings and vectors,
      // run without the guard.
      AllocationFailure guard(c.failAllocation);
      // The fake platform ends the program by throwing ProcessEnded, which brings the exit code
      // back here.
      try {
        open_startup_object(file_parts(p));
      } catch (const test::ProcessEnded& e) {
        code = e.code;
      }
    }
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(platform.windowDestroyed);
    // Boxes come from two sources that share no common order, so the reporter's are listed first
    // and the platform's after them, as in the cases.
    std::vector<std::string> shown = rec.boxes;
    shown.insert(shown.end(), platform.boxes.begin(), platform.boxes.end());
    EXPECT_EQ(shown, c.boxes);
  }
}

TEST(MergeOrReplace, MergeAppendsFittedPartsAndReplaceSwaps) {
  const std::string dir = temp_dir("merge");
  // Shifted by 50 so that the cube is far from the centre and has to be moved when it is fitted.
  spit(dir + "/cube.3ds", cube_3ds(50));
  test::FileRig p;
  test::DialogPlatform platform;
  p.platform = &platform;
  std::vector<Vec3> tri = {{10, 10, 10}, {30, 10, 10}, {10, 30, 10}};
  test::fill_store(p.mesh, tri, {{0, 1, 2}});

  platform.answers = {dir + "/cube.3ds"};
  ObjectCounts got = merge_or_replace_object(file_parts(p), MergeMode::Merge);
  // The returned counts cover the incoming object alone: 8 vertices and 12 faces. The mesh holds
  // the sums, 3 + 8 = 11 and 1 + 12 = 13.
  EXPECT_EQ(got.vertexCount, 8u);
  EXPECT_EQ(got.faceCount, 12u);
  EXPECT_EQ(p.mesh.vertexCount, 11u);
  EXPECT_EQ(p.mesh.faceCount, 13u);
  EXPECT_STREQ(validate(p.mesh), "");
  // Face 0 is the triangle, so face 1 is the cube's first; its indices move up by the 3 vertices
  // already there.
  EXPECT_EQ(p.mesh.faces[1].b, test::cube_faces()[0].b + 3);
  EXPECT_TRUE(p.mesh.derived_ready());
  EXPECT_GE(p.mesh.vertexCapacity, kMinimumCapacity);
  // Each part sits in the unit cube on its own.
  EXPECT_NEAR(p.mesh.vertices[1].x, 1.0f, 1e-3);
  // Vertex 3 is the cube's first. The triangle's x runs from 10 to 30, so its vertex 1 maps to (30
  // - 20) / 10 = 1, whatever the cube's position.
  EXPECT_NEAR(p.mesh.vertices[3].x, -1.0f, 1e-3);

  platform.answers = {dir + "/cube.3ds"};
  got = merge_or_replace_object(file_parts(p), MergeMode::Replace);
  EXPECT_EQ(got.faceCount, 12u);
  EXPECT_EQ(p.mesh.vertexCount, 8u);
  EXPECT_EQ(p.mesh.faceCount, 12u);
  EXPECT_STREQ(validate(p.mesh), "");
}

TEST(MergeOrReplace, FailuresChangeNothing) {
  const std::string dir = temp_dir("merge_fail");
  spit(dir + "/cube.3ds", cube_3ds());
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    long failAllocation;  // counted from the image block
  };
  const Case cases[] = {
      {"cancelled", {}, -1},
      {"missing file", {dir + "/none.3ds"}, -1},
      {"no memory for the image", {dir + "/cube.3ds"}, 0},
      {"no memory for the vertices", {dir + "/cube.3ds"}, 1},
      {"no memory for the faces", {dir + "/cube.3ds"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FileRig p;
    test::DialogPlatform platform;
    p.platform = &platform;
    test::fill_store(p.mesh, test::cube_vertices(), {{0, 1, 2}});
    // The address is kept as well as the counts, so a failed merge that swapped in a new block of
    // equal size would still be caught.
    const Vec3* before = p.mesh.vertices;
    platform.answers.assign(c.answers.begin(), c.answers.end());
    ObjectCounts got;
    {
      AllocationFailure guard(c.failAllocation);
      got = merge_or_replace_object(file_parts(p), MergeMode::Merge);
    }
    EXPECT_EQ(got.vertexCount, 0u);
    EXPECT_EQ(got.faceCount, 0u);
    EXPECT_EQ(p.mesh.vertices, before);
    EXPECT_EQ(p.mesh.vertexCount, 8u);
    EXPECT_EQ(p.mesh.faceCount, 1u);
  }
}

// Replacing the object by a truncated file: its complete first object comes in, and the
// message strip says the file was truncated.
TEST(MergeOrReplace, TruncatedFileGivesItsCompleteObjectsAndSaysSo) {
  const std::string dir = temp_dir("merge_truncated");
  test::ChunkImage c;
  c.open(0x4D4D);
  c.open(0x3D3D);
  c.mesh_object("whole", test::cube_vertices(), test::cube_faces());
  c.mesh_object("cut", test::box_vertices(30), {{0, 1, 2}});
  c.close(), c.close();
  // Guards the erase below, whose start would otherwise lie before the beginning of the vector.
  ASSERT_GT(c.bytes.size(), 100u);
  c.bytes.erase(c.bytes.end() - 100, c.bytes.end());  // the last 100 bytes cut off
  spit(dir + "/cut.3ds", std::string(c.bytes.begin(), c.bytes.end()));
  test::FileRig p;
  test::DialogPlatform platform;
  p.platform = &platform;
  RecordingReporter rec;
  p.mesh.reporter = &rec;
  // The old mesh has 8 vertices like the new one but a single face, so the face count of 12 is
  // what proves the swap.
  test::fill_store(p.mesh, test::cube_vertices(), {{0, 1, 2}});
  platform.answers = {dir + "/cut.3ds"};
  const ObjectCounts got = merge_or_replace_object(file_parts(p), MergeMode::Replace);
  EXPECT_TRUE(got.truncated);
  EXPECT_EQ(p.mesh.vertexCount, 8u);
  EXPECT_EQ(p.mesh.faceCount, 12u);
  EXPECT_STREQ(validate(p.mesh), "");
  // Must stop the test on failure, as the next line indexes the first message.
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0], kTruncated3dsMessage);
}

TEST(SaveObject, LettersRunFromAToYThenAgain) {
  EditorState e;
  std::string letters;
  for (int i = 0; i < 26; ++i) {
    // The letter goes into the names before it advances, so after the 26th pass the names hold A
    // again while saveLetter is already B.
    put_save_letter(e, e.saveLetter);
    e.saveLetter = next_save_letter(e.saveLetter);
    // Index 6 is the letter's place in "objectA.3ds", right after the six characters of "object".
    letters += e.saved3dsName[6];
  }
  EXPECT_EQ(letters, "ABCDEFGHIJKLMNOPQRSTUVWXYA");
  EXPECT_EQ(e.savedAscName, "objectA.asc");
  EXPECT_EQ(e.savedChunkName, "chunksA.bin");
}

TEST(SaveObject, WritesTheThreeFiles) {
  test::FileRig p;
  p.editor.saveFolder = temp_dir("save");
  test::fill_store(p.mesh, test::cube_vertices(), test::cube_faces());
  p.mesh.chunkCount = 1;
  p.mesh.faceChunkIds = alloc_array<uint16_t>(12, 20);
  for (int i = 0; i < 12; ++i) p.mesh.faceChunkIds[i] = 1;

  save_object(file_parts(p));
  const std::string d = p.editor.saveFolder + "/";
  EXPECT_EQ(p.editor.saveLetter, 'B');
  EXPECT_EQ(slurp(d + "objectA.asc").substr(0, 8), "Ambient ");
  const std::string three = slurp(d + "objectA.3ds");
  EXPECT_EQ(count_3ds(reinterpret_cast<const uint8_t*>(three.data()), three.size()).faceCount, 12u);
  // One 16-bit id per face, low byte first: 12 ids of 2 bytes give 24. The length is explicit
  // because of the zero bytes.
  EXPECT_EQ(slurp(d + "chunksA.bin"), std::string("\1\0\1\0\1\0\1\0\1\0\1\0\1\0\1\0\1\0\1\0\1\0\1\0", 24));

  // Without chunk ids no chunk file is written, and an older one of that name stays.
  spit(d + "chunksB.bin", "old");
  // The pointer is cleared after the release, since save_object looks at it to decide whether
  // there are ids to write.
  release_block(p.mesh.faceChunkIds);
  p.mesh.faceChunkIds = nullptr;
  save_object(file_parts(p));
  EXPECT_EQ(slurp(d + "chunksB.bin"), "old");
  EXPECT_FALSE(slurp(d + "objectB.3ds").empty());
}

TEST(SaveObject, FailedWriteKeepsTheOldFile) {
  MeshStore s;
  test::fill_store(s, test::cube_vertices(), test::cube_faces());
  const std::string d = temp_dir("save_fail");
  spit(d + "/objectA.3ds", "previous");
  // The target's name is taken by a folder: the rename fails, and the reason is given.
  ASSERT_EQ(mkdir((d + "/objectB.3ds").c_str(), 0700), 0);
  std::string why;
  EXPECT_FALSE(write_3ds(s, d + "/objectB.3ds", &why));
  EXPECT_EQ(why, "Is a directory");
  EXPECT_EQ(slurp(d + "/objectA.3ds"), "previous");
  // A folder that does not exist: nothing written, nothing reported.
  EXPECT_FALSE(write_asc(s, d + "/none/objectA.asc"));
}

}  // namespace
}  // namespace tv
