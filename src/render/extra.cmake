# Lines, points and normals; depth pre-passes, glass, transparency and fur.
list(APPEND TV_RENDER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/points.cpp
)
