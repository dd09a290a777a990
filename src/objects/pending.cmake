# Object editors waiting for their builders (empty until then).
list(APPEND TV_OBJECTS_SOURCES lattice.cpp long_pipe.cpp)
