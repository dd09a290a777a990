// Failures of the whole program with files: every start-up file that cannot be opened, loads
// and saves that fail in a script, paths with '#' and quotes, and the window build without a
// display. Each run ends with a non-zero code and a message that names the file and why.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "program/program_run.h"

namespace tv {
namespace {

// The assertion can only leave this helper, so a caller goes on after a failed open. The size
// comes from the string, so "" creates an empty file.
void spit(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The process id keeps test processes running side by side apart, and the removal clears leftovers
// under a reused id. Mode 755 lets another user enter the folder whatever the umask is.
std::string fresh_dir(const std::string& name) {
  const std::string d = testing::TempDir() + "safe_program_" + std::to_string(getpid()) + "_" + name;
  EXPECT_EQ(std::system(("rm -rf '" + d + "' && mkdir -p '" + d + "' && chmod 755 '" + d + "'").c_str()), 0);
  return d;
}

// A text STL of the cube's twelve facets, each corner scaled by `scale`.
std::string cube_stl(float scale) {
  // A corner's number holds its position in bits: 1 is x, 2 is y, 4 is z. Corner 5 at scale 2 is
  // therefore (2, 0, 2). At scale 0 all corners fall together and the twelve facets have no area,
  // which gives a well-formed file without a usable face.
  static const int kCorners[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  std::string s = "solid cube\n";
  for (const auto& f : kCorners) {
    s += "facet normal 0 0 0\nouter loop\n";
    for (int c : f) {
      char line[96];
      std::snprintf(line, sizeof line, "vertex %g %g %g\n", scale * float(c & 1), scale * float(c >> 1 & 1),
                    scale * float(c >> 2));
      s += line;
    }
    s += "endloop\nendfacet\n";
  }
  return s + "endsolid cube\n";
}

// A headless run in `dir`; `prefix` goes before the program (a time or size limit, another user).
test::ProgramRun run(const std::string& dir, const std::string& args, const std::string& prefix = "") {
  // The prefix lands after the "cd", so relative names in `args` are looked up in `dir`, and a
  // prefix may itself be a shell command ending in "&&".
  return test::run_program(dir, "--headless --screen 640x480 " + args, prefix);
}

TEST(SafeFilesProgram, EveryStartUpFileThatCannotBeOpenedEndsNonZeroWithItsReason) {
  const std::string d = fresh_dir("startup");
  ASSERT_EQ(mkdir((d + "/folder.stl").c_str(), 0755), 0);
  // Opening a pipe for reading blocks until someone writes to it, and nobody does here.
  ASSERT_EQ(mkfifo((d + "/pipe.stl").c_str(), 0644), 0);
  // Each link names the other, so following either one never reaches a file.
  ASSERT_EQ(symlink("loop2.stl", (d + "/loop1.stl").c_str()), 0);
  ASSERT_EQ(symlink("loop1.stl", (d + "/loop2.stl").c_str()), 0);
  ASSERT_EQ(symlink("gone.stl", (d + "/dangling.stl").c_str()), 0);
  spit(d + "/locked.stl", cube_stl(1));
  // The mode is taken away only after the contents are written, since an ordinary user could not
  // open the file for writing afterwards.
  ASSERT_EQ(chmod((d + "/locked.stl").c_str(), 0), 0);
  spit(d + "/empty.stl", "");
  spit(d + "/junk.ply", "this is no mesh at all\n");
  spit(d + "/noface.asc", "Tri-mesh, Vertices: 0 Faces: 0\n");
  spit(d + "/dead.stl", cube_stl(0));
  // Root reads any file: the unreadable one is opened as nobody.
  const std::string asNobody = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  struct Case {
    std::string file, reason, prefix = "";
  };
  const Case cases[] = {
      {"missing.stl", "cannot open missing.stl: No such file or directory"},
      {"folder.stl", "cannot open folder.stl: not a regular file"},
      {"/dev/zero", "cannot open /dev/zero: not a regular file"},
      {"/dev/null", "cannot open /dev/null: not a regular file"},
      {"pipe.stl", "cannot open pipe.stl: not a regular file"},
      {"loop1.stl", "cannot open loop1.stl: Too many levels of symbolic links"},
      {"dangling.stl", "cannot open dangling.stl: No such file or directory"},
      {"locked.stl", "cannot open locked.stl: Permission denied", asNobody},
      {"empty.stl", "cannot open empty.stl: STL: too short for a binary file"},
      {"junk.ply", "cannot open junk.ply: not a PLY file"},
      {"noface.asc", "no face could be read from noface.asc"},
      {"dead.stl", "no face could be read from dead.stl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A run that hangs is ended by timeout with code 124, so it cannot pass for the expected 1.
    // The shell opens out.txt and err.txt before setpriv changes the user, so output is still
    // caught in the nobody row.
    const test::ProgramRun r =
        run(d, c.file + " -e 'save out.off'", c.prefix + "timeout 20 ");
    EXPECT_EQ(r.code, 1);
    // The closing newline makes the reason match to the end of its line, with nothing added after
    // it.
    EXPECT_NE(r.err.find("torvane: " + c.reason + "\n"), std::string::npos) << r.err;
    EXPECT_NE(access((d + "/out.off").c_str(), F_OK), 0) << "nothing is saved";
  }
  // No FILE and nobody to choose one.
  const test::ProgramRun none = run(d, "");
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("torvane: no object file given"), std::string::npos) << none.err;
}

TEST(SafeFilesProgram, ScriptLoadsAndSavesThatFailStopTheRunWithTheirReason) {
  const std::string d = fresh_dir("script");
  spit(d + "/cube.stl", cube_stl(1));
  spit(d + "/dead.stl", cube_stl(0));
  ASSERT_EQ(mkfifo((d + "/pipe.stl").c_str(), 0644), 0);
  struct Case {
    std::string script, err;
  };
  // The save to d.off comes after the failing step, so its absence shows that the script stopped.
  // In the third row none.stl does not exist either, so the message, not the code, tells that the
  // dropped pipe was reported.
  const Case cases[] = {
      {"load dead.stl; save d.off", "load dead.stl failed: no face could be read from dead.stl"},
      {"load pipe.stl; save d.off", "cannot read pipe.stl: not a regular file"},
      {"drop pipe.stl; frames 2; load none.stl; save d.off", "cannot read pipe.stl: not a regular file"},
      {"save d.xyz", "expected 'save PATH [ascii]'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const test::ProgramRun r = run(d, "cube.stl -e '" + c.script + "'", "timeout 20 ");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(access((d + "/d.off").c_str(), F_OK), 0);
  }
  // A named pipe as the picture: the read-error box and the reason, no wait, the run goes on.
  ASSERT_EQ(mkfifo((d + "/pipe.png").c_str(), 0644), 0);
  const test::ProgramRun picture = run(d, "cube.stl -e 'drop pipe.png; frames 2'", "timeout 20 ");
  // Code 0 also rules out a wait on the pipe, which timeout would have ended with 124.
  EXPECT_EQ(picture.code, 0);
  EXPECT_NE(picture.err.find("torvane: cannot read pipe.png: not a regular file"), std::string::npos) << picture.err;
}

TEST(SafeFilesProgram, HashesInsidePathsAndQuotedPathsAreParts) {
  const std::string d = fresh_dir("hash");
  ASSERT_EQ(mkdir((d + "/dir").c_str(), 0755), 0);
  spit(d + "/dir/#hash.stl", cube_stl(1));
  spit(d + "/dir/a b #c.stl", cube_stl(2));
  const std::string script = d + "/s.script";
  spit(script,
       "load dir/#hash.stl   # a comment after a blank\n"
       "save dir/#out.off\n"
       "load \"dir/a b #c.stl\"\n"
       "save 'dir/x #y.stl' ascii  # quoted, then ascii\n");
  spit(d + "/cube.stl", cube_stl(1));
  const test::ProgramRun ok = run(d, "cube.stl --script " + script);
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(access((d + "/dir/#out.off").c_str(), F_OK), 0);
  // A text STL starts with "solid", so this checks that the word after the quoted path was read as
  // the option and not as part of the name.
  EXPECT_NE(test::slurp(d + "/dir/x #y.stl").find("solid"), std::string::npos);
}

TEST(SafeFilesProgram, ASaveToAFullDiskFailsAndKeepsTheOldFile) {
  const std::string d = fresh_dir("full");
  spit(d + "/cube.stl", cube_stl(1));
  ASSERT_EQ(mkdir((d + "/disk").c_str(), 0755), 0);
  std::string limit;
  // Only root may mount, and even root can be refused, as in a container; both cases fall back to
  // the file size limit below.
  const bool mounted = geteuid() == 0 && mount("tmpfs", (d + "/disk").c_str(), "tmpfs", 0, "size=16k") == 0;
  // These are written after the mount, which would hide earlier files in the folder, and before
  // the filler, which leaves no room for them.
  for (const char* name : {"old.stl", "old.obj", "old.off", "old.3ds"}) spit(d + "/disk/" + name, "old");
  if (mounted) {
    // dd is meant to run out of space and fail, so only -1, when no shell could be started, counts
    // as an error.
    ASSERT_NE(std::system(("dd if=/dev/zero of='" + d + "/disk/filler' bs=1k 2>/dev/null").c_str()), -1);
  } else {
    limit = "ulimit -f 1 && ";  // 512-byte blocks: every save here is larger
  }
  for (const char* name : {"old.stl", "old.obj", "old.off", "old.3ds"}) {
    SCOPED_TRACE(name);
    const test::ProgramRun r =
        run(d, "cube.stl -e 'save disk/" + std::string(name) + "'", limit);
    // Passing the size limit raises SIGXFSZ, which by default kills the process; code 1 with a
    // message means the failed write was handled as an error.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.find("No space left on device") != std::string::npos ||
                r.err.find("File too large") != std::string::npos)
        << r.err;
    // The old three bytes must survive, so a save may not empty its target before the new contents
    // are fully written.
    EXPECT_EQ(test::slurp(d + "/disk/" + name), "old");
  }
  // A mount outlives the process and would keep the folder from being removed.
  if (mounted) umount((d + "/disk").c_str());
}

#ifdef TV_HAVE_SDL_WINDOW
TEST(SafeFilesProgram, TheWindowWithoutADisplayEndsAtOnce) {
  const std::string d = fresh_dir("display");
  spit(d + "/cube.stl", cube_stl(1));
  // This calls run_program directly because run() adds --headless. Unsetting the variables gives
  // the same result on a machine with a display or a chosen SDL driver.
  const test::ProgramRun r =
      test::run_program(d, "cube.stl", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 ");
  EXPECT_EQ(r.code, 1);
  // The whole error stream is compared, so an extra line from a library would fail too.
  EXPECT_EQ(r.err, "torvane: no display (set DISPLAY, or use --headless)\n");
}
#endif

}  // namespace
}  // namespace tv
