# The spine: scripts, command line, start-up, panel and message strip in-process, and the
# whole program through the headless backend.
tv_test(spine_app_tests SOURCES spine_app_test.cpp DEPS app)
tv_test(spine_program_tests SOURCES spine_program_test.cpp DEPS app LABELS program)
add_dependencies(spine_program_tests torvane)
target_compile_definitions(spine_program_tests PRIVATE TORVANE_EXE="$<TARGET_FILE:torvane>")
