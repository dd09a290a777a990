// Pre-read checks of PLY headers and glTF node graphs.
#include "files/foreign_checks.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace tv {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string check_ply_header(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  if (text.substr(0, 3) != "ply") return "not a PLY file";
  size_t pos = 0;
  bool binary = false;
  uint64_t cells = 0;  // properties times elements: each takes at least a byte of the body
  uint64_t elementCount = 0;
  for (;;) {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return "the PLY header ends before end_header";
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    if (line == "end_header") break;
    if (line.substr(0, 7) == "format ") binary = line.find("binary") != std::string_view::npos;
    if (line.substr(0, 8) == "element ") {
      const size_t sp = line.find_last_of(' ');
      elementCount = 0;
      for (char c : line.substr(sp + 1)) {
        if (c < '0' || c > '9') return "the PLY header has a bad element count";
        elementCount = elementCount * 10 + uint64_t(c - '0');
        if (elementCount > (uint64_t(1) << 40)) return "the PLY header counts more elements than the file holds";
      }
    } else if (line.substr(0, 9) == "property ") {
      cells += elementCount;
    }
  }
  // A text body needs a digit per value, a binary one a byte.
  const uint64_t body = size - pos;
  if (cells > body + (binary ? 0 : 1)) return "the PLY header counts more elements than the file holds";
  return {};
}

namespace {

// Just enough JSON for the node graph: objects, arrays, numbers, strings (skipped), literals.
struct Json {
  enum Kind { Null, Number, String, Array, Object } kind = Null;
  double number = 0;
  std::string text;  // a string's characters; an escape gives the character after its backslash
  std::vector<std::pair<std::string, std::unique_ptr<Json>>> members;
  std::vector<std::unique_ptr<Json>> items;

  const Json* get(std::string_view key) const {
    for (const auto& [k, v] : members)
      if (k == key) return v.get();
    return nullptr;
  }
  // A non-negative whole number below 2^32, or -1.
  int64_t index() const {
    if (kind != Number || number < 0 || number >= 4294967296.0 || number != double(int64_t(number))) return -1;
    return int64_t(number);
  }
};

class JsonReader {
 public:
  JsonReader(const char* p, const char* end) : p_(p), end_(end) {}
  std::unique_ptr<Json> value(int depth = 0) {
    skip();
    if (p_ >= end_ || depth > 64) return nullptr;
    auto j = std::make_unique<Json>();
    const char c = *p_;
    if (c == '{') {
      j->kind = Json::Object;
      const bool ok = elements('}', [&] {
        skip();
        std::string key;
        if (!string(&key)) return false;
        skip();
        if (p_ >= end_ || *p_++ != ':') return false;
        auto v = value(depth + 1);
        if (!v) return false;
        j->members.emplace_back(std::move(key), std::move(v));
        return true;
      });
      return ok ? std::move(j) : nullptr;
    }
    if (c == '[') {
      j->kind = Json::Array;
      const bool ok = elements(']', [&] {
        auto v = value(depth + 1);
        if (!v) return false;
        j->items.push_back(std::move(v));
        return true;
      });
      return ok ? std::move(j) : nullptr;
    }
    if (c == '"') {
      j->kind = Json::String;
      return string(&j->text) ? std::move(j) : nullptr;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const char* start = p_;
      while (p_ < end_ && (std::strchr("+-.eE", *p_) || (*p_ >= '0' && *p_ <= '9'))) ++p_;
      const std::string digits(start, p_);
      char* stop = nullptr;
      j->number = std::strtod(digits.c_str(), &stop);
      if (stop != digits.c_str() + digits.size()) return nullptr;
      j->kind = Json::Number;
      return j;
    }
    for (const char* word : {"true", "false", "null"}) {
      const size_t n = std::strlen(word);
      if (size_t(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
        p_ += n;
        return j;
      }
    }
    return nullptr;
  }

 private:
  // The elements of an object or array from its opening character to `close`, each read by
  // `element`, separated by commas.
  template <class Element>
  bool elements(char close, Element element) {
    ++p_;
    skip();
    if (p_ < end_ && *p_ == close) return ++p_, true;
    for (;;) {
      if (!element()) return false;
      skip();
      if (p_ >= end_) return false;
      if (*p_ != ',') return *p_++ == close;
      ++p_;
    }
  }
  void skip() {
    while (p_ < end_ && is_space(*p_)) ++p_;
  }
  // Keys are kept as written: glTF's own keys hold no escapes.
  bool string(std::string* out) {
    if (p_ >= end_ || *p_ != '"') return false;
    ++p_;
    while (p_ < end_ && *p_ != '"') {
      if (*p_ == '\\') {
        if (++p_ >= end_) return false;
      }
      if (out) *out += *p_;
      ++p_;
    }
    if (p_ >= end_) return false;
    ++p_;
    return true;
  }
  const char* p_;
  const char* end_;
};

const Json* member_array(const Json& j, std::string_view key) {
  const Json* a = j.get(key);
  return a && a->kind == Json::Array ? a : nullptr;
}

// Triangles of one mesh: each primitive's index count (or, without indices, its position
// count) as triangles, strips or fans.
uint64_t mesh_faces(const Json& mesh, const Json* accessors) {
  const Json* primitives = member_array(mesh, "primitives");
  if (!primitives) return 0;
  uint64_t faces = 0;
  for (const auto& prim : primitives->items) {
    if (prim->kind != Json::Object) continue;
    const Json* modeValue = prim->get("mode");
    const int64_t mode = modeValue ? modeValue->index() : 4;
    int64_t accessor = -1;
    if (const Json* ix = prim->get("indices")) accessor = ix->index();
    if (accessor < 0)
      if (const Json* attributes = prim->get("attributes"); attributes && attributes->kind == Json::Object)
        if (const Json* position = attributes->get("POSITION")) accessor = position->index();
    if (!accessors || accessor < 0 || uint64_t(accessor) >= accessors->items.size()) continue;
    const Json& a = *accessors->items[size_t(accessor)];
    const Json* countValue = a.kind == Json::Object ? a.get("count") : nullptr;
    const int64_t count = countValue ? countValue->index() : -1;
    if (count < 0) continue;
    if (mode == 4) faces += uint64_t(count) / 3;
    else if ((mode == 5 || mode == 6) && count >= 3) faces += uint64_t(count) - 2;
  }
  return faces;
}

}  // namespace

GltfCheck check_gltf_graph(const uint8_t* bytes, size_t size, bool binary) {
  GltfCheck out;
  const char* json = reinterpret_cast<const char*>(bytes);
  size_t length = size;
  if (binary) {
    // The header (magic, version, length), then the first chunk: its length and type "JSON".
    if (size < 20 || std::memcmp(bytes, "glTF", 4) != 0 || std::memcmp(bytes + 16, "JSON", 4) != 0) return out;
    uint32_t chunk = 0;
    std::memcpy(&chunk, bytes + 12, 4);
    if (chunk > size - 20) return out;
    json += 20;
    length = chunk;
  }
  const std::unique_ptr<Json> root = JsonReader(json, json + length).value();
  if (!root || root->kind != Json::Object) return out;
  out.parsed = true;
  if (const Json* buffers = member_array(*root, "buffers"))
    for (const auto& b : buffers->items)
      if (const Json* uri = b->kind == Json::Object ? b->get("uri") : nullptr; uri && uri->kind == Json::String)
        out.bufferFiles.push_back(uri->text);
  const Json* nodes = member_array(*root, "nodes");
  if (!nodes) return out;
  const size_t n = nodes->items.size();
  const Json* meshes = member_array(*root, "meshes");
  const Json* accessors = member_array(*root, "accessors");
  std::vector<uint64_t> facesOfMesh(meshes ? meshes->items.size() : 0);
  for (size_t m = 0; m < facesOfMesh.size(); ++m)
    if (meshes->items[m]->kind == Json::Object) facesOfMesh[m] = mesh_faces(*meshes->items[m], accessors);
  // Every node has at most one parent, and no chain of parents comes back to where it began.
  std::vector<int64_t> parent(n, -1);
  for (size_t i = 0; i < n; ++i) {
    const Json& node = *nodes->items[i];
    if (node.kind != Json::Object) continue;
    if (const Json* mesh = node.get("mesh")) {
      const int64_t m = mesh->index();
      if (m >= 0 && uint64_t(m) < facesOfMesh.size()) out.faces += facesOfMesh[size_t(m)];
    }
    const Json* children = member_array(node, "children");
    if (!children) continue;
    for (const auto& c : children->items) {
      const int64_t child = c->index();
      if (child < 0 || uint64_t(child) >= n) {
        out.error = "invalid node graph: node " + std::to_string(i) + " names a node that does not exist";
        return out;
      }
      if (parent[size_t(child)] >= 0 || size_t(child) == i) {
        out.error = "invalid node graph: node " + std::to_string(child) + " has more than one parent";
        return out;
      }
      parent[size_t(child)] = int64_t(i);
    }
  }
  // A cycle: walking up from a node of it never ends at a root. Each node is walked once.
  std::vector<uint8_t> state(n, 0);  // 0 unseen, 1 on the current walk, 2 reaches a root
  for (size_t i = 0; i < n; ++i) {
    size_t at = i;
    std::vector<size_t> walk;
    while (state[at] == 0) {
      state[at] = 1;
      walk.push_back(at);
      if (parent[at] < 0) break;
      at = size_t(parent[at]);
    }
    // The walk stopped at a root it just marked, at a node known to reach a root, or at a
    // node of this same walk: a cycle.
    if (state[at] == 1 && parent[at] >= 0) {
      out.error = "invalid node graph: node " + std::to_string(at) + " is its own ancestor";
      return out;
    }
    for (size_t w : walk) state[w] = 2;
  }
  return out;
}

}  // namespace tv
