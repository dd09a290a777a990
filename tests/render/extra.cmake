# Lines, points and normals; depth pre-passes, glass, transparency and fur.
tv_test(render_lines_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lines_test.cpp
  DEPS render)
tv_test(render_transparency_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transparency_test.cpp
  DEPS render)
tv_test(render_transparency_frame_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transparency_frame_test.cpp
  DEPS render
  LABELS "unit;threads")
