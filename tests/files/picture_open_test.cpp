// open_picture_file and the X key's load: dialog answers, the whole-file buffer with its
// slack, the read-error box, "Memory fail." and pictures that are read but not usable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "files/pictures.h"
#include "files/file_parts_fixture.h"
#include "platform/platform.h"

namespace tv {
namespace {

class DialogPlatform : public Platform {
 public:
  bool answer = true;
  std::string chosen;
  std::vector<std::string> boxes;
  std::vector<DialogKind> dialogs;

  void screen_size(int& w, int& h) override { w = 1920, h = 1080; }
  bool create_window(int, int) override { return true; }
  void destroy_window() override {}
  bool poll_event(Event&) override { return false; }
  void copy_bitmap(const uint32_t*, int, int, int, int, int) override {}
  void clear_area(int, int, int, int) override {}
  void present() override {}
  void message_box(const char* text) override { boxes.emplace_back(text); }
  // The kind is recorded even on a cancelled dialog, and `path` is written only on acceptance, so
  // a cancel leaves the caller's string as it was.
  bool open_file_dialog(DialogKind kind, std::string& path) override {
    dialogs.push_back(kind);
    if (answer) path = chosen;
    return answer;
  }
  void sleep_ms(int) override {}
  uint32_t affinity_count() override { return 1; }
  uint64_t timestamp() override { return 0; }
  void post_quit(int) override {}
  // Declared noreturn, so it has to end the process; an exit request during a test aborts the run.
  [[noreturn]] void exit_process(int) override { std::abort(); }
};

class PictureOpen : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the Xs in place, which is why this is a writable array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/picture_open_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    program.platform = &platform;
    program.mesh.reporter = &reporter;
    // A recognisable fill, so that texture_untouched can tell whether a load wrote any other
    // value.
    std::fill(program.images.texture.begin(), program.images.texture.end(), 0x77777777u);
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  // The stream is a temporary, destroyed at the end of its statement, so the file is flushed and
  // closed before the path is handed back.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  bool texture_untouched() const {
    for (uint32_t t : program.images.texture)
      if (t != 0x77777777u) return false;
    return true;
  }

  std::string dir;
  // `platform` and `reporter` are declared before `program`, which points at both, so they outlive
  // it on destruction.
  DialogPlatform platform;
  RecordingReporter reporter;
  test::FileRig program;
};

TEST_F(PictureOpen, ReadsTheWholeFileWithZeroSlackAndLoadsIt) {
  std::vector<uint8_t> raw(kRawPictureBytes, 0x42);
  raw[0] = 10, raw[1] = 20, raw[2] = 30;
  platform.chosen = write("a.raw", raw);
  ASSERT_TRUE(load_picture(file_parts(program)));
  EXPECT_EQ(platform.dialogs, std::vector<DialogKind>{DialogKind::Picture});
  const PictureFile& pic = program.images.picture;
  ASSERT_NE(pic.data, nullptr);
  EXPECT_EQ(pic.size, raw.size());
  EXPECT_EQ(std::memcmp(pic.data, raw.data(), raw.size()), 0);
  // The slack lies beyond `size`, which counts the file's bytes only.
  for (size_t i = 0; i < kPictureSlack; ++i) ASSERT_EQ(pic.data[raw.size() + i], 0) << i;
  // The first file byte lands in the lowest byte of the texel: 10, 20, 30 are 0x0A, 0x14, 0x1E,
  // giving 0x001E140A with a zero top byte.
  EXPECT_EQ(program.images.texture[0], 0x001E140Au);
  EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(PictureOpen, CancelKeepsThePreviousBuffer) {
  platform.chosen = write("small.bmp", {'B', 'M', 1, 2, 3});
  // Opening only reads the bytes, so five bytes that make no usable picture still succeed here.
  ASSERT_TRUE(open_picture_file(file_parts(program)));
  const uint8_t* before = program.images.picture.data;
  platform.answer = false;
  EXPECT_FALSE(load_picture(file_parts(program)));
  EXPECT_EQ(program.images.picture.data, before);
  EXPECT_EQ(program.images.picture.size, 5u);
  EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(PictureOpen, UnreadableFilesShowTheReadErrorAndDropTheBuffer) {
  // Gives the first failing load a buffer to drop; without it the null check below would prove
  // nothing.
  platform.chosen = write("first.raw", {1, 2, 3});
  ASSERT_TRUE(open_picture_file(file_parts(program)));
  for (const std::string& path : {dir + "/missing.raw", dir}) {  // absent, then a folder
    SCOPED_TRACE(path);
    platform.boxes.clear();
    platform.chosen = path;
    EXPECT_FALSE(load_picture(file_parts(program)));
    EXPECT_EQ(platform.boxes, std::vector<std::string>{"Not an RAW 512X512 file or read error."});
    EXPECT_EQ(program.images.picture.data, nullptr);
    EXPECT_EQ(program.images.picture.size, 0u);
  }
  EXPECT_TRUE(texture_untouched());
}

TEST_F(PictureOpen, FailedAllocationShowsMemoryFailThenTheReadError) {
  platform.chosen = write("a.raw", std::vector<uint8_t>(kRawPictureBytes, 1));
  {
    // The inner block ends the guard before the expectations run, since they build strings and
    // vectors that allocate.
    AllocationFailure guard(0);
    EXPECT_FALSE(load_picture(file_parts(program)));
  }
  // The two messages travel by different routes: the allocation failure through the mesh reporter,
  // the read error through the platform's box.
  EXPECT_EQ(reporter.boxes, std::vector<std::string>{"Memory fail."});
  EXPECT_EQ(platform.boxes, std::vector<std::string>{"Not an RAW 512X512 file or read error."});
  EXPECT_EQ(program.images.picture.data, nullptr);
  EXPECT_TRUE(texture_untouched());
}

TEST_F(PictureOpen, ReadableButUnusablePicturesChangeNothingSilently) {
  const std::vector<std::vector<uint8_t>> files = {
      std::vector<uint8_t>(kRawPictureBytes - 1, 9),  // raw one byte short
      {'B', 'M'},                                     // header missing
      {},                                             // empty file
  };
  for (size_t i = 0; i < files.size(); ++i) {
    platform.chosen = write(std::string("p").append(std::to_string(i)), files[i]);
    EXPECT_FALSE(load_picture(file_parts(program))) << i;
    // The size follows the new file, 0 for the empty one included, so the read itself succeeded
    // and replaced the earlier buffer; only the conversion refused the content.
    EXPECT_EQ(program.images.picture.size, files[i].size());
  }
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_TRUE(reporter.boxes.empty());
  EXPECT_TRUE(texture_untouched());
}

}  // namespace
}  // namespace tv
