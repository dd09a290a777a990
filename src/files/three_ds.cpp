// 3DS reading (the chunk walk shared by count_3ds and load_3ds) and writing (build_3ds).
//
// The walk goes into the main, editor, named-object and triangle-mesh chunks and takes the
// vertex and face lists, in either order; every other chunk is skipped by its length. A named object whose
// length is plausible (it fits inside the file) is walked within that length, so a camera or
// a light is left at its end and the mesh object after it is read. An object whose length is
// 0 or damaged runs on into the chunks that follow it, which keeps files written with inner
// lengths of 0 loading. Every header, count and record is checked against the image's end.
#include "files/three_ds.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tv {
namespace {

constexpr size_t kStop = SIZE_MAX;
constexpr uint32_t kMaxListCount = 65535;

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

class Walker {
 public:
  Walker(const uint8_t* image, size_t size, Vec3* vertices, Face* faces)
      : img_(image), size_(size), vdst_(vertices), fdst_(faces) {}

  ObjectCounts run() {
    if (!img_ || size_ < 6 || read16(img_) != chunk_id::Main) return {};
    // Bytes after the main chunk (padding, a second copy) are not part of the scene; a main
    // chunk longer than the file is a truncated file, read as far as its objects are whole.
    const uint32_t mainLength = read32(img_ + 2);
    if (mainLength < 6) return {};
    truncated_ = mainLength > size_;
    end_ = truncated_ ? size_ : mainLength;
    totals_.truncated = truncated_;
    size_t pos = 6;
    uint16_t id;
    uint32_t len;
    while (header(pos, end_, id, len)) {
      if (id == chunk_id::Editor) {
        object_search(pos + 6);
        break;
      }
      if (len < 6 || len > end_ - pos) break;
      pos += len;
    }
    return totals_;
  }

 private:
  bool header(size_t pos, size_t bound, uint16_t& id, uint32_t& len) const {
    if (pos > bound || bound - pos < 6) return false;
    id = read16(img_ + pos);
    len = read32(img_ + pos + 2);
    return true;
  }

  void object_search(size_t pos) {
    uint16_t id;
    uint32_t len;
    while (!stopped_ && header(pos, end_, id, len)) {
      if (id == chunk_id::NamedObject) {
        if (len >= 7 && len <= end_ - pos) {
          read_object(pos + 6, pos + len);
          pos += len;
        } else {
          pos = read_object(pos + 6, end_);
        }
        continue;
      }
      if (len < 6 || len > end_ - pos) return;
      pos += len;
    }
  }

  // Reads one named object whose sub-chunks lie in [pos, bound). Returns where an unbounded
  // object search goes on, or kStop.
  size_t read_object(size_t pos, size_t bound) {
    const void* nul = pos < bound ? std::memchr(img_ + pos, 0, bound - pos) : nullptr;
    if (!nul) return kStop;
    pos = size_t(static_cast<const uint8_t*>(nul) - img_) + 1;
    uint16_t id;
    uint32_t len;
    while (header(pos, bound, id, len)) {
      if (id == chunk_id::TriMesh) return read_mesh(pos + 6, bound);
      // A following object (reachable only when this one's length was unusable) is read
      // as an object of its own rather than skipped whole.
      if (id == chunk_id::NamedObject && bound == end_) return pos;
      if (len < 6 || len > bound - pos) return kStop;
      pos += len;
    }
    return kStop;
  }

  // Where a list's records start and how many its count promises.
  struct List {
    size_t records = kStop;
    uint32_t count = 0;
  };

  // The next vertex or face list (`want`, or either when `want` is 0) among the sub-chunks
  // from `pos`, or where the search ended: `next` is where an unbounded object search goes
  // on (kStop when the search stopped), `reachedEnd` tells a search that ran into the end of
  // the image (as a truncated file does) rather than the end of its object.
  struct Found {
    uint16_t id = 0;
    size_t at = kStop;
    size_t next = kStop;
    bool reachedEnd = false;
  };
  Found find_list(size_t pos, size_t bound, uint16_t want, bool first) const {
    Found f;
    uint16_t id;
    uint32_t len;
    for (;;) {
      if (!header(pos, bound, id, len)) {
        f.reachedEnd = bound == end_;
        return f;
      }
      if (want ? id == want : (id == chunk_id::VertexList || id == chunk_id::FaceList)) {
        f.id = id;
        f.at = pos;
        return f;
      }
      if (first && len == 0) {  // back to the object search from here
        f.next = pos;
        return f;
      }
      if (!first && id == chunk_id::NamedObject && bound == end_) {
        f.next = pos;
        return f;
      }
      if (len < 6 || len > bound - pos) {
        f.reachedEnd = len > end_ - pos;
        return f;
      }
      pos += len;
    }
  }

  // The list whose header is at `at`, or records == kStop when its count runs past `bound`.
  // The lists must lie inside their object: data read past an object's end would be read
  // again as the following objects, and a small file could then claim vertices far beyond
  // its size.
  List take_list(size_t at, size_t bound, size_t recordBytes) const {
    List l;
    if (bound - at < 8) return l;
    l.count = read16(img_ + at + 6);
    if (size_t(l.count) * recordBytes > bound - (at + 8)) return l;
    l.records = at + 8;
    return l;
  }

  // The vertex and face lists of one mesh, in either order; each list is taken by its count
  // and the search goes on right after its records (sub-chunks inside a face list, such as
  // material groups, are then skipped as siblings). An object whose lists run past the end
  // of the object or the image is incomplete and dropped whole, and the walk stops there; so
  // is one whose second list a truncated file cut off.
  size_t read_mesh(size_t pos, size_t bound) {
    List vertices, faces;
    Found f = find_list(pos, bound, 0, true);
    if (f.at == kStop) return f.reachedEnd && truncated_ ? stop() : f.next;
    const bool vertexFirst = f.id == chunk_id::VertexList;
    List& firstList = vertexFirst ? vertices : faces;
    firstList = take_list(f.at, bound, vertexFirst ? 12 : 8);
    if (firstList.records == kStop) return stop();
    pos = firstList.records + size_t(firstList.count) * (vertexFirst ? 12 : 8);

    f = find_list(pos, bound, vertexFirst ? chunk_id::FaceList : chunk_id::VertexList, false);
    size_t next = f.next;
    if (f.at != kStop) {
      List& second = vertexFirst ? faces : vertices;
      second = take_list(f.at, bound, vertexFirst ? 8 : 12);
      if (second.records == kStop) return stop();
      next = second.records + size_t(second.count) * (vertexFirst ? 8 : 12);
    } else if (f.reachedEnd && truncated_) {
      return stop();
    }
    add_object(vertices, faces);
    return next;
  }

  void add_object(const List& vertices, const List& faces) {
    const uint32_t n = vertices.records == kStop ? 0 : vertices.count;
    const uint32_t base = totals_.vertexCount;
    if (vdst_ && n) std::memcpy(vdst_ + base, img_ + vertices.records, size_t(n) * 12);
    totals_.vertexCount += n;
    if (faces.records == kStop) return;
    totals_.objectCount += 1;
    for (uint32_t i = 0; i < faces.count; ++i) {
      const uint8_t* r = img_ + faces.records + size_t(i) * 8;
      const uint32_t a = read16(r), b = read16(r + 2), c = read16(r + 4);
      // A damaged file may name vertices its object does not have; such faces are dropped.
      if (a >= n || b >= n || c >= n) continue;
      if (fdst_) fdst_[totals_.faceCount] = {a + base, b + base, c + base};
      totals_.faceCount += 1;
    }
  }

  size_t stop() {
    stopped_ = true;
    return kStop;
  }

  const uint8_t* img_;
  size_t size_;
  size_t end_ = 0;
  bool truncated_ = false;
  Vec3* vdst_;
  Face* fdst_;
  ObjectCounts totals_;
  bool stopped_ = false;
};

// Little-endian writer over a block whose size was computed beforehand.
struct Out {
  uint8_t* p;
  void u16(uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p += 2;
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    p += 4;
  }
  void chunk(uint16_t id, size_t length) {
    u16(id);
    u32(uint32_t(length));
  }
};

constexpr size_t mesh_object_size(size_t nv, size_t nf) {
  return 6 + 1 + 6 + (8 + 12 * nv) + (8 + 8 * nf);  // object header, empty name, mesh, lists
}

struct PlannedObject {
  uint32_t firstFace, faceEnd, vertexCount, faceCount;
};

bool face_in_range(const Face& f, uint32_t nv) { return f.a < nv && f.b < nv && f.c < nv; }

}  // namespace

ObjectCounts count_3ds(const uint8_t* image, size_t size) { return Walker(image, size, nullptr, nullptr).run(); }

ObjectCounts load_3ds(const uint8_t* image, size_t size, Vec3* vertices, Face* faces, Reporter& reporter) {
  const ObjectCounts loaded = Walker(image, size, vertices, faces).run();
  if (loaded.truncated) reporter.show_message(kTruncated3dsMessage);
  return loaded;
}

ByteBlock build_3ds(const MeshStore& s) {
  const uint32_t nv = s.vertices ? s.vertexCount : 0;
  const uint32_t nf = s.faces ? s.faceCount : 0;
  const Vec3* points = s.screenVertices ? s.screenVertices : s.vertices;

  if (nv <= kMaxListCount && nf <= kMaxListCount) {
    const size_t objectSize = mesh_object_size(nv, nf);
    const size_t total = 12 + objectSize;
    auto* block = alloc_array<uint8_t>(total);
    if (!block) {
      report_memory_fail(*s.reporter);
      return {};
    }
    Out o{block};
    o.chunk(chunk_id::Main, total);
    o.chunk(chunk_id::Editor, total - 6);
    o.chunk(chunk_id::NamedObject, objectSize);
    *o.p++ = 0;
    o.chunk(chunk_id::TriMesh, objectSize - 7);
    o.chunk(chunk_id::VertexList, 8 + size_t(12) * nv);
    o.u16(nv);
    if (nv) std::memcpy(o.p, points, size_t(nv) * 12);
    o.p += size_t(nv) * 12;
    o.chunk(chunk_id::FaceList, 8 + size_t(8) * nf);
    o.u16(nf);
    for (uint32_t i = 0; i < nf; ++i) {
      o.u16(s.faces[i].a);
      o.u16(s.faces[i].b);
      o.u16(s.faces[i].c);
      o.u16(0);
    }
    return ByteBlock(block, total);
  }

  // Larger objects: several mesh objects, each with its own vertices and indices from 0.
  // stamp[v] = 1 + the planned object that last took vertex v, local[v] its index there.
  auto* work = alloc_array<uint32_t>(size_t(nv) * 2, 16);
  if (!work) {
    report_memory_fail(*s.reporter);
    return {};
  }
  uint32_t* stamp = work;
  uint32_t* local = work + nv;
  std::vector<PlannedObject> plan;
  PlannedObject cur{0, 0, 0, 0};
  // Distinct vertices of `face` not yet taken by the object stamped `tag`.
  auto fresh_vertices = [&](const Face& face, uint32_t tag) {
    uint32_t n = 0;
    for (int k = 0; k < 3; ++k) {
      const bool repeated = (k >= 1 && face[k] == face[0]) || (k == 2 && face[2] == face[1]);
      if (!repeated && stamp[face[k]] != tag) ++n;
    }
    return n;
  };
  for (uint32_t f = 0; f < nf; ++f) {
    const Face& face = s.faces[f];
    if (!face_in_range(face, nv)) continue;
    uint32_t tag = uint32_t(plan.size()) + 1;
    uint32_t fresh = fresh_vertices(face, tag);
    const bool newChunk = s.faceChunkIds && cur.faceCount && s.faceChunkIds[f] != s.faceChunkIds[cur.firstFace];
    if (cur.faceCount && (newChunk || cur.faceCount == kMaxListCount || cur.vertexCount + fresh > kMaxListCount)) {
      plan.push_back(cur);
      cur = {f, f, 0, 0};
      tag = uint32_t(plan.size()) + 1;
      fresh = fresh_vertices(face, tag);
    }
    for (int k = 0; k < 3; ++k) stamp[face[k]] = tag;
    if (!cur.faceCount) cur.firstFace = f;
    cur.vertexCount += fresh;
    cur.faceCount += 1;
    cur.faceEnd = f + 1;
  }
  if (cur.faceCount) plan.push_back(cur);

  size_t total = 12;
  for (const PlannedObject& p : plan) total += mesh_object_size(p.vertexCount, p.faceCount);
  auto* block = alloc_array<uint8_t>(total);
  if (!block) {
    release_block(work);
    report_memory_fail(*s.reporter);
    return {};
  }
  std::memset(stamp, 0, size_t(nv) * 4);
  Out o{block};
  o.chunk(chunk_id::Main, total);
  o.chunk(chunk_id::Editor, total - 6);
  for (size_t i = 0; i < plan.size(); ++i) {
    const PlannedObject& p = plan[i];
    const uint32_t tag = uint32_t(i) + 1;
    const size_t objectSize = mesh_object_size(p.vertexCount, p.faceCount);
    o.chunk(chunk_id::NamedObject, objectSize);
    *o.p++ = 0;
    o.chunk(chunk_id::TriMesh, objectSize - 7);
    o.chunk(chunk_id::VertexList, 8 + size_t(12) * p.vertexCount);
    o.u16(p.vertexCount);
    uint8_t* vertexData = o.p;
    o.p += size_t(12) * p.vertexCount;
    o.chunk(chunk_id::FaceList, 8 + size_t(8) * p.faceCount);
    o.u16(p.faceCount);
    uint32_t taken = 0;
    for (uint32_t f = p.firstFace; f < p.faceEnd; ++f) {
      const Face& face = s.faces[f];
      if (!face_in_range(face, nv)) continue;
      for (int k = 0; k < 3; ++k) {
        const uint32_t v = face[k];
        if (stamp[v] != tag) {
          stamp[v] = tag;
          local[v] = taken;
          std::memcpy(vertexData + size_t(12) * taken, &points[v], 12);
          ++taken;
        }
        o.u16(local[v]);
      }
      o.u16(0);
    }
  }
  release_block(work);
  return ByteBlock(block, total);
}

bool write_3ds(const MeshStore& store, const std::string& path, std::string* why) {
  ByteBlock bytes = build_3ds(store);
  if (!bytes) {
    if (why) *why = "not enough memory";
    return false;
  }
  return write_file_replacing(path, bytes.data, bytes.size, why);
}

}  // namespace tv
