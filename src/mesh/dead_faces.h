// Dead face removal: drops every face two of whose corners are the same vertex.
#pragma once
#include "core/mesh_store.h"

namespace tv {

// Compacts faces in place, keeping the order of the survivors, and sets faceCount. Arrays
// indexed by face (normals, chunk ids) are left stale. Clears the message strip.
void remove_dead_faces(MeshStore& store);

}  // namespace tv
