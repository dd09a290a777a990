# Every draw model through the whole program (headless backend), checked on its screenshots.
tv_test(render_program_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_program_test.cpp DEPS app LABELS program)
add_dependencies(render_program_tests torvane)
target_compile_definitions(render_program_tests PRIVATE TORVANE_EXE="$<TARGET_FILE:torvane>"
  TV_SAMPLE_OBJECT="${PROJECT_SOURCE_DIR}/samples/knot.3ds")
