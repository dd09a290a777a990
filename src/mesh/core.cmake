# The mesh core: record sort, edges, clean-up, welding, chunks, normals and the refreshes.
list(APPEND TV_MESH_SOURCES
  record_sort.cpp
  edges.cpp
  dead_faces.cpp
  unused_vertices.cpp
  weld.cpp
  normals.cpp
  chunks.cpp
  chunk_order.cpp
  chunk_edit.cpp
  refresh.cpp)
