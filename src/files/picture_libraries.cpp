#include "files/picture_libraries.h"

#include "platform/shared_library.h"

namespace tv {
namespace {

#define TV_STRINGIFY2(x) #x
#define TV_STRINGIFY(x) TV_STRINGIFY2(x)

// The sonames of the versions the headers describe.
constexpr const char kPngSoname[] =
    "libpng" TV_STRINGIFY(PNG_LIBPNG_VER_DLLNUM) ".so." TV_STRINGIFY(PNG_LIBPNG_VER_SONUM);
constexpr const char kJpegSoname[] = "libjpeg.so." TV_STRINGIFY(JPEG_LIB_VERSION);

}  // namespace

const PngCalls* png_library() {
  static PngCalls calls;
  static const bool loaded = [] {
    std::string failure;  // the callers fail as for a damaged file and show no reason
#define TV_PNG_ENTRY(name) LibraryCall{"png_" #name, call_slot(calls.name)},
    return open_library(kPngSoname, {TV_PNG_CALLS(TV_PNG_ENTRY)}, failure);
#undef TV_PNG_ENTRY
  }();
  return loaded ? &calls : nullptr;
}

const JpegCalls* jpeg_library() {
  static JpegCalls calls;
  static const bool loaded = [] {
    std::string failure;  // the callers fail as for a damaged file and show no reason
#define TV_JPEG_ENTRY(name) LibraryCall{"jpeg_" #name, call_slot(calls.name)},
    return open_library(kJpegSoname, {TV_JPEG_CALLS(TV_JPEG_ENTRY)}, failure);
#undef TV_JPEG_ENTRY
  }();
  return loaded ? &calls : nullptr;
}

}  // namespace tv
