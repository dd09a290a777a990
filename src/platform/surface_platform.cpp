// The window surface shared by both backends, posted events, affinity and the time-stamp
// counter, and the processor test.
#include <cpuid.h>
#include <emmintrin.h>
#include <sched.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace tv {

bool Platform::wait_event(Event& e, int timeoutMs) {
  if (poll_event(e)) return true;
  sleep_ms(timeoutMs);
  return poll_event(e);
}

void SurfacePlatform::resize_surface(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!keepsPixels) {
    surfaceWidth = width;
    surfaceHeight = height;
    return;
  }
  std::vector<uint32_t> next(size_t(width) * size_t(height), kBackgroundColour);
  // Keep what was shown in the part both sizes share, as a real window does until repainted.
  for (int y = 0; y < std::min(height, surfaceHeight); ++y)
    std::copy_n(pixels.begin() + std::ptrdiff_t(y) * surfaceWidth, std::min(width, surfaceWidth),
                next.begin() + std::ptrdiff_t(y) * width);
  pixels.swap(next);
  surfaceWidth = width;
  surfaceHeight = height;
}

namespace {

// One row of n pixels without their top byte (it is not a colour). Streaming stores leave
// the caches to what is drawn next instead of filling them with a surface nobody reads soon
// and do not read each line in first; plain stores for small copies, which stay cached.
void copy_row(uint32_t* d, const uint32_t* s, int n, bool streaming) {
  int i = 0;
  if (streaming) {
    for (; i < n && (reinterpret_cast<uintptr_t>(d + i) & 15) != 0; ++i) d[i] = s[i] & 0x00FFFFFF;
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 8 <= n; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 4));
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_and_si128(a, mask));
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 4), _mm_and_si128(b, mask));
    }
  }
  for (; i < n; ++i) d[i] = s[i] & 0x00FFFFFF;
}

// From this many bytes on a copy goes out with streaming stores (the render view, not the
// strip or a button).
constexpr size_t kStreamingBytes = size_t(1) << 20;

}  // namespace

void SurfacePlatform::copy_bitmap(const uint32_t* src, int stride, int width, int height, int x, int y) {
  // Clip to the surface: the program places its bitmaps inside the client area, but a window
  // smaller than the start-up layout must not be written past its end.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, surfaceWidth), y1 = std::min(y + height, surfaceHeight);
  if (!src || !keepsPixels || x0 >= x1 || y0 >= y1) return;
  const bool streaming = size_t(x1 - x0) * size_t(y1 - y0) * 4 >= kStreamingBytes;
  for (int row = y0; row < y1; ++row) {
    const uint32_t* s = src + size_t(row - y) * size_t(stride) + size_t(x0 - x);
    uint32_t* d = pixels.data() + size_t(row) * size_t(surfaceWidth) + size_t(x0);
    copy_row(d, s, x1 - x0, streaming);
  }
  // Streaming stores are weakly ordered: fenced before anything reads the surface.
  if (streaming) _mm_sfence();
}

void SurfacePlatform::clear_area(int x, int y, int width, int height) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, surfaceWidth), y1 = std::min(y + height, surfaceHeight);
  if (!keepsPixels) return;
  for (int row = y0; row < y1; ++row)
    std::fill_n(pixels.begin() + std::ptrdiff_t(row) * surfaceWidth + x0, std::max(x1 - x0, 0), kBackgroundColour);
}

void SurfacePlatform::post_quit(int code) {
  Event e;
  e.kind = EventKind::Quit;
  e.exitCode = code;
  posted.push_back(e);
}

bool SurfacePlatform::pop_posted(Event& e) {
  if (posted.empty()) return false;
  e = posted.front();
  posted.pop_front();
  return true;
}

bool SurfacePlatform::take_startup_object(DialogKind kind, std::string& path) {
  if (kind != DialogKind::Object || !hasStartupObject) return false;
  hasStartupObject = false;
  path = startupObject;
  return true;
}

uint32_t SurfacePlatform::affinity_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? uint32_t(n) : 1u;  // an empty mask counts as one processor
}

uint64_t SurfacePlatform::timestamp() { return __rdtsc(); }

uint64_t Platform::ticks_ms() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool processor_has_sse42() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_SSE4_2) != 0;
}

}  // namespace tv
