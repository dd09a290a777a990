# Frame geometry, rasterisers and span fillers.
tv_test(render_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_scene.cpp
          ${CMAKE_CURRENT_LIST_DIR}/walkers_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/spans_test.cpp
  DEPS render)
tv_test(render_frame_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_scene.cpp
          ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp
  DEPS render
  LABELS "unit;threads")
