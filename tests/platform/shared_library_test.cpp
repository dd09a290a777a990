// Libraries opened at run time: the calls found and usable, a missing library or call refused
// with its name.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/shared_library.h"

namespace tv {
namespace {

TEST(SharedLibrary, FillsTheCallsOrSaysWhatIsMissing) {
  size_t (*length)(const char*) = nullptr;
  int (*compare)(const char*, const char*) = nullptr;
  std::string why;
  ASSERT_TRUE(open_library("libc.so.6", {{"strlen", call_slot(length)}, {"strcmp", call_slot(compare)}}, why)) << why;
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("torvane"), 7u);
  EXPECT_LT(compare("a", "b"), 0);

  void (*none)() = nullptr;
  EXPECT_FALSE(open_library("libc.so.6", {{"strlen", call_slot(length)}, {"tv_no_such_call", call_slot(none)}}, why));
  EXPECT_NE(why.find("lacks tv_no_such_call"), std::string::npos) << why;
  EXPECT_EQ(none, nullptr);

  EXPECT_FALSE(open_library("libtv-no-such-library.so.0", {{"strlen", call_slot(length)}}, why));
  EXPECT_NE(why.find("libtv-no-such-library.so.0"), std::string::npos) << why;
}

}  // namespace
}  // namespace tv
