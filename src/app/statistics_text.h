// The figures of the statistics block as text lines ("Faces: 4"), for the script's stats.
#pragma once
#include <string>
#include <vector>

#include "core/mesh_store.h"

namespace tv {

// The always-shown figures, then the conditional ones only while the block would show them.
std::vector<std::string> statistics_lines(const MeshStore& store);

}  // namespace tv
