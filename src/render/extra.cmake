# Lines, points and normals; depth pre-passes, glass, transparency and fur.
list(APPEND TV_RENDER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transparency_prepass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transparency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fur.cpp
)
