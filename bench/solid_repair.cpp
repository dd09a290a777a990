// make solid on an OFF file, timed without the file input and output: prints one line
// "make-solid ms M faces-in N faces-out K solid yes|no" and the feedback line, and writes the
// result (each float as the double it is, so a reader of doubles gets the very coordinates).
//   solid_repair IN.off OUT.off [--weld TOLERANCE] [--rounds N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mesh/make_solid.h"

namespace {

// Parses by whitespace-separated tokens, so line breaks in the input carry no meaning. Returns
// false on a failed open, a wrong header or a short read; in the last case m may already hold part
// of the mesh. Vertex indices are stored as read, without a check against the vertex count.
bool read_off(const char* path, tv::SolidMesh& m) {
  std::FILE* in = std::fopen(path, "r");
  if (!in) return false;
  char word[64];
  unsigned long nv = 0, nf = 0, ne = 0;
  if (std::fscanf(in, "%63s %lu %lu %lu", word, &nv, &nf, &ne) != 4 || std::strcmp(word, "OFF") != 0) {
    std::fclose(in);
    return false;
  }
  m.vertices.resize(nv);
  for (auto& p : m.vertices) {
    char x[64], y[64], z[64];
    if (std::fscanf(in, "%63s %63s %63s", x, y, z) != 3) return std::fclose(in), false;
    // Converting from the text rounds once, straight to float; going through a double could round
    // twice.
    p = {std::strtof(x, nullptr), std::strtof(y, nullptr), std::strtof(z, nullptr)};
  }
  for (unsigned long i = 0; i < nf; ++i) {
    unsigned long k = 0, first = 0, prev = 0, cur = 0;
    if (std::fscanf(in, "%lu %lu %lu", &k, &first, &prev) != 3) return std::fclose(in), false;
    // Splits a polygon into a fan around its first corner, keeping the winding: "4 7 8 9 5" gives
    // (7, 8, 9), then (7, 9, 5).
    for (unsigned long j = 2; j < k; ++j) {
      if (std::fscanf(in, "%lu", &cur) != 1) return std::fclose(in), false;
      m.faces.push_back({uint32_t(first), uint32_t(prev), uint32_t(cur)});
      prev = cur;
    }
  }
  std::fclose(in);
  return true;
}

}  // namespace

// Exits with 2 on missing arguments and 1 when a file cannot be opened or read. A mesh that is
// still not solid exits with 0, so callers must read the printed verdict.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: solid_repair IN.off OUT.off [--weld TOLERANCE] [--rounds N]\n");
    return 2;
  }
  tv::MakeSolidOptions options;
  options.keepPartial = true;
  // Options come in name and value pairs; an unknown pair or a last name without a value is passed
  // over.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--weld")) options.weldTolerance = std::strtof(argv[i + 1], nullptr);
    if (!std::strcmp(argv[i], "--rounds")) options.intersectionRounds = uint32_t(std::atoi(argv[i + 1]));
  }
  tv::SolidMesh m;
  if (!read_off(argv[1], m)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  // The time covers the solidity check as well as the repair.
  const auto start = std::chrono::steady_clock::now();
  tv::MakeSolidReport r;
  const tv::SolidVerdict before = tv::check_solid(m.vertices.data(), uint32_t(m.vertices.size()), m.faces.data(),
                                                  uint32_t(m.faces.size()));
  // A mesh that is already solid is written back as read, so the report is filled in here.
  if (before.solid) {
    r.alreadySolid = true;
    r.after = before;
    r.facesIn = r.facesOut = uint32_t(m.faces.size());
  } else {
    r = tv::make_solid_mesh(m, options);
    r.changed = true;
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("make-solid ms %.1f faces-in %u faces-out %u solid %s\n%s\n", ms, r.facesIn, r.facesOut,
              r.after.solid ? "yes" : "no", tv::make_solid_text(r).c_str());
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) return 1;
  std::fprintf(out, "OFF\n%zu %zu 0\n", m.vertices.size(), m.faces.size());
  // Seventeen significant digits are enough to restore any double exactly.
  for (const tv::Vec3& p : m.vertices) std::fprintf(out, "%.17g %.17g %.17g\n", double(p.x), double(p.y), double(p.z));
  for (const tv::Face& f : m.faces) std::fprintf(out, "3 %u %u %u\n", f.a, f.b, f.c);
  std::fclose(out);
  return 0;
}
