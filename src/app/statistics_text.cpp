// Statistics block figures as text.
#include "app/statistics_text.h"

namespace tv {

// Lists edges, faces and vertices first, then the optional figures, each behind its own test on
// the store. The chunk line needs both the chunk ids and a nonzero count, and an editParticle of
// -1 leaves the particle line out.
std::vector<std::string> statistics_lines(const MeshStore& s) {
  std::vector<std::string> out = {"Unique edges: " + std::to_string(s.edgeCount),
                                  "Faces: " + std::to_string(s.faceCount),
                                  "Vertices: " + std::to_string(s.vertexCount)};
  if (s.collidedEdges) out.push_back("Collided edges: " + std::to_string(s.collidedEdgeCount));
  if (s.faceChunkIds && s.chunkCount != 0) out.push_back("Separate chunks number: " + std::to_string(s.chunkCount));
  if (s.insideVertices) out.push_back("Inside vertices number: " + std::to_string(s.insideVertexCount));
  // The block writes the particle as an unsigned number.
  if (s.editParticle != -1) out.push_back("Current edition particle: " + std::to_string(uint32_t(s.editParticle)));
  return out;
}

}  // namespace tv
