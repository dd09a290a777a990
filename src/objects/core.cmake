# Curves and tubes, the built-in objects, the object catalogue and make_series.
list(APPEND TV_OBJECTS_SOURCES curves.cpp heart.cpp object_builder.cpp)
# The bundled sample object and the small tool of ours that writes it.
include(${PROJECT_SOURCE_DIR}/samples/sample.cmake OPTIONAL)
