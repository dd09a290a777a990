# Repair operations waiting for their builders (empty until then).
list(APPEND TV_MESH_SOURCES inside_faces.cpp cracks.cpp collided_edges.cpp displacement.cpp orientation.cpp)
