// Saving and reading under hostile conditions: a full filesystem, links and files at the
// names a save works with, kept modes, killed saves' scratch, two saves at once, files that
// are no regular files, readers that would wait or grow without bound, and files other tools
// read that the program used to refuse.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "core/frame_buffers.h"
#include "core/reporter.h"
#include "files/chunk_file.h"
#include "files/mesh_formats.h"
#include "files/object_files.h"
#include "files/object_store_fixture.h"
#include "files/picture_codecs.h"
#include "files/picture_jpeg_writer.h"
#include "files/save_file.h"
#include "files/file_parts_fixture.h"

namespace tv {
namespace {

// A file that is missing or can't be opened gives an empty string, so a comparison with "old" also
// fails when a save has lost its target.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The process id in the path keeps test processes that run at the same time apart. Within one
// process each name has to be used once, since a second call with the same name deletes the first
// folder. The path goes to the shell in single quotes, so the name must not hold one.
std::string fresh_dir(const std::string& name) {
  const std::string d = testing::TempDir() + "safe_" + std::to_string(getpid()) + "_" + name;
  EXPECT_EQ(std::system(("rm -rf '" + d + "' && mkdir -p '" + d + "'").c_str()), 0);
  return d;
}

// Hidden names are included, which matters because the scratch files begin with a dot. A folder
// that can't be opened gives the same empty set as an empty one.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

// A grid of n x n quads: large enough that no format fits it in a few hundred bytes.
void fill_grid(MeshStore& s, uint32_t n) {
  // Vertices are stored row by row, n + 1 to a row, so the corner (x, y) has index y * (n + 1) +
  // x. With n = 2 the quad at x = 0, y = 1 starts at a = 3 and becomes the faces (3, 4, 7) and (3,
  // 7, 6).
  std::vector<Vec3> v;
  std::vector<Face> f;
  for (uint32_t y = 0; y <= n; ++y)
    for (uint32_t x = 0; x <= n; ++x) v.push_back({float(x) * 0.37f, float(y) * 0.29f, float((x * y) % 7) * 0.11f});
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      const uint32_t a = y * (n + 1) + x;
      f.push_back({a, a + 1, a + n + 2});
      f.push_back({a, a + n + 2, a + n + 1});
    }
  test::fill_store(s, v, f);
  // Sized from faceCount, so it has to follow fill_store, which puts the faces into the store.
  s.faceChunkIds = alloc_array<uint16_t>(s.faceCount);
}

// Every writer the program has, by the name it writes.
struct Writer {
  const char* name;
  bool ascii;
};
// STL and PLY appear twice, as binary and as text. The two forms have different names so that both
// can lie in one folder without one save replacing the other's file.
constexpr Writer kWriters[] = {{"m.stl", false}, {"m_a.stl", true}, {"m.obj", false}, {"m.ply", false},
                               {"m_a.ply", true}, {"m.off", false}, {"m.glb", false}, {"m.gltf", false},
                               {"m.3ds", false},  {"m.asc", false}, {"m.bin", false}};

// Names that end in .bin go to the chunk writer, which has no text form, so the ascii flag is
// ignored there. The error is assigned on success too, which clears whatever the caller's string
// held.
bool save(const MeshStore& s, const std::string& path, bool ascii, std::string& error) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".bin") == 0) {
    std::string why;
    const bool ok = write_chunk_file(s, path, &why);
    error = why;
    return ok;
  }
  return save_object_file(s, path, ascii, error);
}

// A folder where every write fails for want of room: a full tmpfs where the tests may mount
// one (as root), else an ordinary folder under a file-size limit of one kilobyte.
class FullDisk {
 public:
  explicit FullDisk(const std::string& name) : dir(fresh_dir(name)) {
    if (geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0) {
      mounted = true;
      return;
    }
    getrlimit(RLIMIT_FSIZE, &saved);
    // A write past the limit raises SIGXFSZ, which would end the test process. With the signal
    // ignored, the write fails with EFBIG instead, and that is the error the saver has to report.
    oldHandler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. Keeping the hard limit lets an ordinary user raise the soft
    // one again in the destructor.
    const rlimit small{1024, saved.rlim_max};
    limited = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  // Called once the old files are in place: the tmpfs is then filled to the last byte.
  void fill() {
    // The size limit applies to each file by itself, so there is nothing to fill in that case: old
    // files of three bytes fit under it, and a larger save does not.
    if (!mounted) return;
    const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(4096, 'x');
    // Whole blocks go in until one is refused, then single bytes use up what a block could not.
    // Both loops end on the failed write, which is the state the test wants.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }
  bool usable() const { return mounted || limited; }
  ~FullDisk() {
    if (mounted) umount(dir.c_str());
    if (limited) setrlimit(RLIMIT_FSIZE, &saved);
    if (!mounted) signal(SIGXFSZ, oldHandler);
  }
  const std::string dir;

 private:
  bool mounted = false, limited = false;
  rlimit saved{};
  sighandler_t oldHandler = SIG_DFL;
};

// --- saving -------------------------------------------------------------------------------

TEST(SafeSave, EveryWriterOnAFullDiskKeepsTheOldFileAndSaysWhy) {
  // 40 x 40 quads make 3,200 faces. As a binary STL that is 84 + 3,200 * 50 = 160,084 bytes,
  // beyond both the 64k mount and the one-kilobyte limit.
  MeshStore s;
  fill_grid(s, 40);
  FullDisk disk("full");
  if (!disk.usable()) GTEST_SKIP() << "neither a tmpfs mount nor a file-size limit is available here";
  // The old files must be written before fill(), because afterwards there is no room for even
  // their three bytes.
  for (const Writer& w : kWriters) spit(disk.dir + "/" + w.name, "old");
  disk.fill();
  // Taken after the fill, so the filler file is in the set and does not count as a leftover in the
  // comparison at the end.
  const std::set<std::string> before = names_in(disk.dir);
  for (const Writer& w : kWriters) {
    const std::string path = disk.dir + "/" + w.name;
    std::string error;
    EXPECT_FALSE(save(s, path, w.ascii, error)) << w.name;
    // The first text is what a full tmpfs gives, the second what the file-size limit gives; which
    // one appears depends on how FullDisk was set up.
    EXPECT_TRUE(error.find("No space left on device") != std::string::npos ||
                error.find("File too large") != std::string::npos)
        << w.name << ": " << error;
    EXPECT_EQ(slurp(path), "old") << w.name;
  }
  EXPECT_EQ(names_in(disk.dir), before) << "a failed save leaves no scratch behind";
}

TEST(SafeSave, NamesAndLinksAroundTheTargetAreRespected) {
  MeshStore s;
  fill_grid(s, 6);
  // setup prepares the folder before the save and check looks at it afterwards. Both get the
  // folder and the bare file name, so one case serves every writer. The lambdas return nothing
  // because the ASSERT_ macros need a void function, and a failed one leaves only its lambda.
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& name)> setup, check;
  };
  const Case cases[] = {
      {"a link at the old temporary name is not followed, a file there not destroyed",
       [](const std::string& d, const std::string& n) {
         spit(d + "/victim.txt", "victim");
         // The link text is relative, so it resolves inside the folder that holds the link. A
         // writer that opened this name and followed the link would overwrite victim.txt.
         ASSERT_EQ(symlink("victim.txt", (d + "/" + n + ".part").c_str()), 0);
         spit(d + "/" + n + ".tmp", "mine");
       },
       [](const std::string& d, const std::string& n) {
         EXPECT_EQ(slurp(d + "/victim.txt"), "victim");
         EXPECT_EQ(slurp(d + "/" + n + ".tmp"), "mine");
       }},
      {"a 0600 file stays 0600",
       [](const std::string& d, const std::string& n) {
         spit(d + "/" + n, "old");
         ASSERT_EQ(chmod((d + "/" + n).c_str(), 0600), 0);
       },
       [](const std::string& d, const std::string& n) {
         struct stat st {};
         ASSERT_EQ(stat((d + "/" + n).c_str(), &st), 0);
         // The mask removes the file type bits from st_mode and keeps the permission, set-id and
         // sticky bits.
         EXPECT_EQ(st.st_mode & 07777, 0600u);
         // Without this, a save that never touched the file would pass the mode check as well.
         EXPECT_NE(slurp(d + "/" + n), "old");
       }},
      {"a linked target is written through the link, which stays",
       [](const std::string& d, const std::string& n) {
         ASSERT_EQ(mkdir((d + "/real").c_str(), 0700), 0);
         spit(d + "/real/" + n, "old");
         ASSERT_EQ(symlink(("real/" + n).c_str(), (d + "/" + n).c_str()), 0);
       },
       [](const std::string& d, const std::string& n) {
         struct stat st {};
         // lstat looks at the link itself; stat would follow it and report the regular file behind
         // it.
         ASSERT_EQ(lstat((d + "/" + n).c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         EXPECT_NE(slurp(d + "/real/" + n), "old");
         EXPECT_EQ(slurp(d + "/real/" + n), slurp(d + "/" + n));
       }},
      {"scratch of killed saves goes, a running save's stays",
       [](const std::string& d, const std::string&) {
         // Looks for a process id that nobody holds, from four million downwards. Signal 0 sends
         // nothing and only asks whether the process exists; ESRCH means that it does not, while a
         // refusal for lack of permission means that it does.
         pid_t gone = 0;
         for (pid_t p = 4000000; p > 300000 && !gone; --p)
           if (kill(p, 0) != 0 && errno == ESRCH) gone = p;
         spit(d + "/.torvane-" + std::to_string(gone) + "-aB3dE9", "stale");
         // The parent is certainly alive and is not the saving process itself. This file is as new
         // as the stale one above and differs only in the process id, so age can't be what tells
         // them apart.
         spit(d + "/.torvane-" + std::to_string(getppid()) + "-aB3dE9", "running");
         ASSERT_EQ(mkdir((d + "/.torvane-save-x1Y2z3").c_str(), 0700), 0);
         spit(d + "/.torvane-save-x1Y2z3/half.obj", "half");
         const utimbuf old{std::time(nullptr) - 7200, std::time(nullptr) - 7200};
         // The folder's time is set back two hours as the last step, because creating half.obj
         // inside it sets its modification time to now.
         ASSERT_EQ(utime((d + "/.torvane-save-x1Y2z3").c_str(), &old), 0);
       },
       [](const std::string& d, const std::string& n) {
         std::set<std::string> left = names_in(d);
         // What the save itself wrote is taken out first: the target and the .mtl or .bin a format
         // may put beside it, so m_a.stl stands for m_a.mtl and m_a.bin too. Erasing a name that
         // is not there does nothing, so the same lines fit every writer.
         left.erase(n);
         left.erase(n.substr(0, n.find('.')) + ".mtl");
         left.erase(n.substr(0, n.find('.')) + ".bin");
         EXPECT_EQ(left, std::set<std::string>{".torvane-" + std::to_string(getppid()) + "-aB3dE9"});
       }},
  };
  int k = 0;
  for (const Case& c : cases)
    for (const Writer& w : kWriters) {
      SCOPED_TRACE(std::string(c.what) + ": " + w.name);
      // The counter gives each pair of case and writer its own empty folder, so the links and
      // scratch of one run can't affect the next.
      const std::string dir = fresh_dir("names" + std::to_string(k++));
      c.setup(dir, w.name);
      std::string error;
      ASSERT_TRUE(save(s, dir + "/" + w.name, w.ascii, error)) << error;
      c.check(dir, w.name);
    }
}

TEST(SafeSave, AnObjectWithoutFacesIsWrittenOnlyWhereTheFormatHoldsOne) {
  MeshStore s;
  fill_grid(s, 2);
  // The nine vertices stay in the store and only the face count goes to zero, so a format that can
  // hold bare points still has something to write.
  s.faceCount = 0;
  const std::string dir = fresh_dir("empty");
  for (const char* name : {"e.stl", "e.ply", "e.obj", "e.glb"}) {
    std::string error;
    EXPECT_FALSE(save_object_file(s, dir + "/" + name, false, error)) << name;
    EXPECT_EQ(error, "the object has no face to save") << name;
  }
  // A refused save must not even have created its target, so this check has to come before the
  // formats that do write into the same folder.
  EXPECT_TRUE(names_in(dir).empty());
  for (const char* name : {"e.off", "e.3ds", "e.asc"}) {
    std::string error;
    EXPECT_TRUE(save_object_file(s, dir + "/" + name, false, error)) << name << ": " << error;
  }
}

TEST(SafeSave, TwoSavesAtOnceLeaveOneWholeSave) {
  MeshStore a, b;
  fill_grid(a, 300);
  fill_grid(b, 300);
  // Raising every vertex by one makes the two saves differ throughout, so a file mixed from both
  // matches neither. The 300 x 300 grid has 180,000 faces, which makes each save long enough for
  // the two to overlap.
  for (uint32_t i = 0; i < b.vertexCount; ++i) b.vertices[i].z += 1.0f;
  const std::string dir = fresh_dir("race");
  for (const char* name : {"r.obj", "r.off", "r.stl"}) {
    const std::string path = dir + "/" + name;
    std::string error, saves[2];
    for (int k = 0; k < 2; ++k) {
      // Each object is first saved alone to get the bytes a whole save has. The later comparison
      // relies on a writer giving the same bytes for the same object each time.
      ASSERT_TRUE(save_object_file(k ? b : a, path, false, error)) << error;
      saves[k] = slurp(path);
    }
    // If the two saves were equal, the check after the race would prove nothing.
    ASSERT_NE(saves[0], saves[1]);
    for (int round = 0; round < 4; ++round) {
      pid_t kids[2];
      for (int k = 0; k < 2; ++k) {
        kids[k] = fork();
        if (kids[k] == 0) {
          std::string e;
          // _exit ends the child without running the exit handlers or flushing the output buffers
          // it copied from the test process, which would otherwise print twice. The exit status
          // carries the result of the save back.
          _exit(save_object_file(k ? b : a, path, false, e) ? 0 : 1);
        }
      }
      // Both children are waited for before the file is read, so the content is what the later of
      // the two left.
      for (pid_t kid : kids) {
        int status = 0;
        waitpid(kid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      const std::string now = slurp(path);
      EXPECT_TRUE(now == saves[0] || now == saves[1]) << name << " round " << round << " is neither save";
    }
  }
}

// --- reading ------------------------------------------------------------------------------

TEST(SafeRead, OnlyRegularFilesAreOpened) {
  const std::string dir = fresh_dir("kinds");
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here, so a reader that simply opened it would hang the test. /dev/zero is the opposite danger:
  // it opens at once and never ends.
  ASSERT_EQ(mkfifo((dir + "/pipe.stl").c_str(), 0600), 0);
  // The two links name each other, so resolving either one never reaches a file and the system
  // gives up with its own error text.
  ASSERT_EQ(symlink("loop2", (dir + "/loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (dir + "/loop2").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir + "/pipe.stl", "not a regular file"}, {dir, "not a regular file"},
      {"/dev/null", "not a regular file"},       {"/dev/zero", "not a regular file"},
      {dir + "/loop1", "Too many levels of symbolic links"}, {dir + "/none.stl", "No such file or directory"}};
  for (const auto& [path, reason] : cases) {
    ByteBlock b;
    std::string why;
    EXPECT_EQ(read_whole_file(path, b, 1, &why), ReadResult::NoFile) << path;
    EXPECT_EQ(why, reason) << path;
  }
}

// Expects the read to fail and returns the reason. The bytes are handed over from memory and no
// file is written; the name serves to choose the format.
std::string read_error(const std::string& name, const std::string& bytes) {
  const ForeignMesh m = read_foreign_mesh(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                          format_of_path(name));
  EXPECT_FALSE(m.ok) << name;
  return m.error;
}

const char kPlyHeader[] =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";

TEST(SafeRead, APlyHeaderThatEndsEarlyFailsAtOnceWherEverItIsCut) {
  const std::string whole = kPlyHeader;
  // The cuts run from 3, just after "ply", in steps of 7. The bound leaves off at least the last
  // two characters, the newline and the r of end_header, so no cut holds the closing keyword
  // whole.
  for (size_t cut = 3; cut + 1 < whole.size(); cut += 7)
    EXPECT_EQ(read_error("cut.ply", whole.substr(0, cut)), "the PLY header ends before end_header") << cut;
  // Here the header is complete, but it promises 900 million vertices and two bytes follow. The
  // count has to be weighed against the file's size, not taken as an amount to allocate.
  EXPECT_EQ(read_error("many.ply", "ply\nformat ascii 1.0\nelement vertex 900000000\nproperty float x\nend_header\n1\n"),
            "the PLY header counts more elements than the file holds");
}

// One cube of 12 faces, placed by every node that names mesh 0.
std::string gltf(const std::string& nodes, const std::string& sceneNodes) {
  static const char kCube[] =
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA/AAAAAAAAgD8AAAAAAAAAAAAAgD8AAIA/AACAPwAAAAAAAAAAAACAPwAAAAAAAIA/AACAPwAAgD8A"
      "AAAAAACAPwAAgD8AAIA/AAABAAMAAAADAAIABAAGAAcABAAHAAUAAAAEAAUAAAAFAAEAAgADAAcAAgAHAAYAAAACAAYAAAAGAAQAAQAFAAcA"
      "AQAHAAMA";
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":)" + sceneNodes + R"(}],"nodes":)" + nodes +
         R"(,"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
         R"("buffers":[{"byteLength":168,"uri":"data:application/octet-stream;base64,)" + kCube + R"("}],)"
         R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},{"buffer":0,"byteOffset":96,"byteLength":72}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3","min":[0,0,0],"max":[1,1,1]},)"
         R"({"bufferView":1,"componentType":5123,"count":36,"type":"SCALAR"}]})";
}

// The JSON as the only chunk of a binary glTF.
std::string glb(std::string json) {
  while (json.size() % 4) json += ' ';
  std::string out = "glTF";
  const uint32_t head[4] = {2, uint32_t(12 + 8 + json.size()), uint32_t(json.size()), 0x4E4F534Au};  // "JSON"
  out.append(reinterpret_cast<const char*>(head), sizeof head);
  return out + json;
}

// The nodes of a root whose n children each place the cube, side by side.
std::string placed_cubes(int n) {
  std::string nodes = R"([{"children":[)";
  for (int i = 1; i <= n; ++i) {
    if (i > 1) nodes += ',';
    nodes += std::to_string(i);
  }
  nodes += "]}";
  for (int i = 0; i < n; ++i) nodes += R"(,{"mesh":0,"translation":[)" + std::to_string(i * 2) + ",0,0]}";
  return nodes + "]";
}

// The stated count is separate from the facets, so a file can claim more or fewer than it holds.
// Each facet takes 12 + 36 + 2 = 50 bytes after an 84-byte start, so twelve make 684 bytes.
// Copying 36 bytes from the array needs Vec3 to be three floats without padding.
std::string binary_stl(const std::vector<std::array<Vec3, 3>>& facets, uint32_t stated) {
  std::string b(80, ' ');
  b.append(reinterpret_cast<const char*>(&stated), 4);
  for (const auto& f : facets) {
    const float normal[3] = {0, 0, 1};
    b.append(reinterpret_cast<const char*>(normal), 12);
    b.append(reinterpret_cast<const char*>(f.data()), 36);
    b.append(2, '\0');
  }
  return b;
}

// The corners are written out for each face, as STL has no shared vertices. A scale of 0 puts all
// of them at one point, which gives twelve facets without area.
std::vector<std::array<Vec3, 3>> cube_facets(float scale) {
  std::vector<std::array<Vec3, 3>> out;
  const std::vector<Vec3> v = test::cube_vertices();
  for (const Face& f : test::cube_faces()) out.push_back({Vec3{v[f.a].x * scale, v[f.a].y * scale, v[f.a].z * scale},
                   Vec3{v[f.b].x * scale, v[f.b].y * scale, v[f.b].z * scale},
                   Vec3{v[f.c].x * scale, v[f.c].y * scale, v[f.c].z * scale}});
  return out;
}

TEST(SafeRead, FilesOtherToolsReadAndFilesThatWouldRunAwayAreTold) {
  const std::string dir = fresh_dir("reads");
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::string name, bytes;
    std::string error;       // empty: read, with `faces` faces and `dropped` dropped
    size_t faces = 0;
    uint32_t dropped = 0;
  };
  std::string chain;  // 20 levels, each naming the next twice: 2^20 paths
  for (int i = 0; i < 20; ++i) {
    chain += i ? ',' : '[';
    // Node i names node i + 1 twice, and node 20 holds the cube. Following every path would place
    // it 2^20 = 1,048,576 times, over twelve million faces from a file of a few kilobytes. The
    // reader is expected to stop at the first repeat, node 1.
    chain += R"({"children":[)" + std::to_string(i + 1) + "," + std::to_string(i + 1) + "]}";
  }
  chain += R"(,{"mesh":0}])";
  const std::string many = placed_cubes(20000);
  std::vector<std::array<Vec3, 3>> withDead = cube_facets(1);
  // The first added facet has two equal corners, the second three. Neither has an area, so of 14
  // facets 12 should stay.
  withDead.push_back({Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{1, 1, 1}});
  withDead.push_back({Vec3{2, 2, 2}, Vec3{2, 2, 2}, Vec3{2, 2, 2}});
  // Each corner has its not-a-number in a different coordinate, so a check of x alone would miss
  // two of the three.
  std::vector<std::array<Vec3, 3>> allNan(3, {Vec3{nan, 0, 0}, Vec3{0, nan, 0}, Vec3{0, 0, nan}});
  std::string upper = "SOLID CUBE\n";
  for (const auto& f : cube_facets(1)) {
    upper += " FACET NORMAL 0 0 1\n  OUTER LOOP\n";
    for (const Vec3& p : f) upper += "   VERTEX " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
    upper += "  ENDLOOP\n ENDFACET\n";
  }
  upper += "ENDSOLID CUBE\n";
  std::string longName = upper;
  // Offset 6 is just past "SOLID ", so the four letters of the name give way to 1,048,576
  // characters. The text is then put in lower case, so that this case tests the length alone and
  // not the capitals again.
  longName.replace(6, 4, std::string(1 << 20, 'n'));
  for (char& c : longName) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The .obj below names this folder as its material library. The folder has to exist on disk
  // beside the file, or the case would only test a missing library.
  ASSERT_EQ(mkdir((dir + "/materials").c_str(), 0700), 0);
  const std::string obj = "mtllib materials\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n";

  // The counts are treated unevenly on purpose: a file that states 11 facets and holds 12 is read
  // whole, while one that states 13 and holds 12 is refused. A file whose facets are all dropped
  // still counts as read, with no faces.
  const Case cases[] = {
      {"a node graph that reuses nodes", "dag.gltf", gltf(chain, "[0]"), "invalid node graph: node 1 has more than one parent"},
      {"the same in a binary file", "dag.glb", glb(gltf(chain, "[0]")), "invalid node graph: node 1 has more than one parent"},
      {"a node that is its own ancestor", "cycle.gltf", gltf(R"([{"children":[1]},{"children":[0],"mesh":0}])", "[0]"),
       "invalid node graph: node 0 is its own ancestor"},
      {"one mesh placed by 20,000 nodes", "many.gltf", gltf(many, "[0]"), "", 240000},
      {"one facet after the stated count", "extra.stl", binary_stl(cube_facets(1), 11), "", 12},
      {"keywords in capitals", "upper.stl", upper, "", 12},
      {"a solid name of a megabyte", "name.stl", longName, "", 12},
      {"zero-area facets are dropped and counted", "dead.stl", binary_stl(withDead, 14), "", 12, 2},
      {"every facet at one point", "scale0.stl", binary_stl(cube_facets(0), 12), "", 0, 12},
      {"every corner not a number", "nan.stl", binary_stl(allNan, 3), "", 0, 3},
      {"a cut binary STL", "cut.stl", binary_stl(cube_facets(1), 13), "STL: the file holds fewer facets than it states"},
      {"an mtllib that names a folder", "folder.obj", obj, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/" + c.name;
    // The file is written as well as passed from memory, so that names inside it can be looked up
    // in its folder.
    spit(path, c.bytes);
    const ForeignMesh m = read_foreign_mesh(path, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                            format_of_path(path));
    if (!c.error.empty()) {
      EXPECT_FALSE(m.ok);
      EXPECT_EQ(m.error, c.error);
      continue;
    }
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.faces.size(), c.faces);
    EXPECT_EQ(m.facesDropped, c.dropped);
    // No face that was kept may use a vertex twice, whatever the format it came from.
    for (const Face& f : m.faces) ASSERT_TRUE(f.a != f.b && f.a != f.c && f.b != f.c);
  }
}

TEST(SafeRead, TheStripSaysHowManyFacesWereDroppedAndWhy) {
  // Two of fourteen facets have no area: the object opens with twelve, and the note says so
  // (the strip's width holds it whole).
  std::vector<std::array<Vec3, 3>> facets = cube_facets(1);
  facets.push_back({Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{1, 1, 1}});
  facets.push_back({Vec3{2, 2, 2}, Vec3{2, 2, 2}, Vec3{2, 2, 2}});
  const std::string path = fresh_dir("note") + "/dead.stl";
  spit(path, binary_stl(facets, 14));
  test::FileRig p;
  RecordingReporter rec;
  p.mesh.reporter = &rec;
  p.editor.objectFilePath = path;
  const ObjectReadResult r = read_object_file(file_parts(p), MergeMode::Replace);
  EXPECT_EQ(r.status, ObjectRead::Ok);
  EXPECT_EQ(r.counts.faceCount, 12u);
  EXPECT_EQ(p.notes.text, "dead.stl: 2 faces dropped (no area, or not a number)");
  // The note has 52 characters, so this holds from a kStripWidth of 421 on: (421 - 5) / 8 = 52.
  EXPECT_LE(p.notes.text.size(), size_t(kStripWidth - 5) / 8);  // the characters the strip shows
}

TEST(SafeRead, TheReaderChildIsBoundedInMemoryAndCanBeCancelled) {
  // A face whose index list claims a billion entries: the library reserves for them all.
  std::string hungry = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                       "property float z\nelement face 1\nproperty list uint int vertex_indices\nend_header\n";
  const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  hungry.append(reinterpret_cast<const char*>(corners), sizeof corners);
  // A billion 4-byte indices would need four gigabytes, while the 64 zero bytes that follow hold
  // sixteen.
  const uint32_t count = 1000000000;
  hungry.append(reinterpret_cast<const char*>(&count), 4);
  hungry.append(64, '\0');
  // Read here, the list is weighed against the file first; the library's child is bounded.
  EXPECT_EQ(read_error("hungry.ply", hungry), "PLY: a list longer than the file");
  // The same bytes go straight to the library here, past the check that refused them above, so
  // that the memory limit is what has to stop them.
  const ForeignMesh library = read_through_library("hungry.ply", reinterpret_cast<const uint8_t*>(hungry.data()),
                                                   hungry.size(), MeshFormat::Ply);
  EXPECT_FALSE(library.ok);
  EXPECT_EQ(library.error, "too large to read");
  EXPECT_GE(reader_memory_limit(1000), uint64_t(1) << 30);
  // The limits count from the size of the process that starts the reader: one that already
  // holds much address space (a large object, many threads) still reads a small file.
  const size_t reserved = size_t(6) << 30;
  // PROT_NONE and MAP_NORESERVE take 6 GiB of address space without using memory. The mapping must
  // last until the read below has returned, since the reader starts from the size the process has
  // then.
  void* held = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(held, MAP_FAILED);
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const ForeignMesh small = read_through_library("small.obj", reinterpret_cast<const uint8_t*>(obj.data()), obj.size(),
                                                 MeshFormat::Obj);
  munmap(held, reserved);
  EXPECT_TRUE(small.ok) << small.error;
  EXPECT_EQ(small.faces.size(), 1u);
  EXPECT_GT(reader_memory_limit(size_t(100) << 20), reader_memory_limit(1000));

  // The wait calls back while the child works; a false ends the read at once.
  const std::string file = gltf(placed_cubes(60000), "[0]"), path = fresh_dir("wait") + "/w.gltf";
  spit(path, file);
  int calls = 0;
  // The first call raises calls to 1, and 1 < 1 is false, so the read is cancelled the first time
  // it asks. The file places 60,000 cubes, 720,000 faces, to keep the child busy until then. A
  // final count of 1 shows that a refusal is not followed by another question.
  const ForeignMesh m = read_foreign_mesh(path, reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                          MeshFormat::Gltf, 0, [&] { return ++calls < 1; });
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.error, "cancelled");
  EXPECT_EQ(calls, 1);
}

// --- pictures -----------------------------------------------------------------------------

void png_put(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// An empty flush function is still needed: given none, libpng uses its own, which takes the
// pointer for a FILE.
void png_nothing(png_structp) {}

TEST(SafePictures, APalettePngWithTransparencyIsATexture) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, png_put, png_nothing);
  png_set_IHDR(png, info, 4, 4, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
  png_set_PLTE(png, info, palette, 2);
  // Palette entry 0, red, is fully transparent and entry 1, blue, is opaque. The two upper rows
  // use red, so finding it in the texture shows that transparency did not wipe out the colour.
  png_byte alpha[2] = {0, 255};
  png_set_tRNS(png, info, alpha, 2, nullptr);
  png_write_info(png, info);
  for (int y = 0; y < 4; ++y) {
    png_byte row[4] = {png_byte(y < 2 ? 0 : 1), png_byte(y < 2 ? 0 : 1), png_byte(y < 2 ? 0 : 1), png_byte(y < 2 ? 0 : 1)};
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The starting value is neither red nor blue, so both colours can only come from the conversion.
  std::vector<uint32_t> texture(512 * 512, 0x123456);
  ASSERT_TRUE(convert_png(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), texture.data()));
  // The colours stay, their transparency goes; the two halves land in the two halves.
  std::set<uint32_t> colours(texture.begin(), texture.end());
  EXPECT_TRUE(colours.count(0xFF0000u) && colours.count(0x0000FFu));
}

TEST(SafePictures, AJpegLargerThanTheTextureNeedsIsDecodedScaledDown) {
  // More pixels than a picture may hold at full size: decoded at an eighth, it is a texture.
  const std::vector<uint8_t> big =
      test::jpeg_bytes(8200, 8200, false, 10, [](uint32_t, uint8_t* row) { std::memset(row, 200, 8200); });
  std::vector<uint32_t> texture(512 * 512, 0);
  ASSERT_TRUE(convert_jpeg(big.data(), big.size(), texture.data()));
  // First, centre (row 256, column 256) and last pixel, so a texture filled only in part is
  // noticed. JPEG loses a little, hence the tolerance of 3, but a grey must keep red and blue
  // equal.
  for (uint32_t t : {texture.front(), texture[512 * 256 + 256], texture.back()}) {
    EXPECT_NEAR(int(t >> 16), 200, 3);
    EXPECT_EQ(t >> 16, t & 0xFF);
  }
}

}  // namespace
}  // namespace tv
