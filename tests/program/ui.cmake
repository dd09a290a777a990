# The program as a user drives it: the headless script, and the real SDL window under Xvfb.
set(TV_UI_PROGRAM_DIR ${CMAKE_CURRENT_SOURCE_DIR}/ui)
tv_test(ui_program_tests SOURCES ui/headless_test.cpp ui/program_runner.cpp DEPS core LABELS program)
tv_test(ui_window_tests SOURCES ui/window_test.cpp ui/program_runner.cpp DEPS core LABELS xvfb)
foreach(t ui_program_tests ui_window_tests)
  target_link_libraries(${t} PRIVATE PNG::PNG)
  target_include_directories(${t} PRIVATE ${TV_UI_PROGRAM_DIR})
  target_compile_definitions(${t} PRIVATE TV_TORVANE="$<TARGET_FILE:torvane>" TV_UI_FIXTURES="${TV_UI_PROGRAM_DIR}")
  add_dependencies(${t} torvane)
endforeach()
# Without the SDL2 backend the executable has no real window to test.
if(TORVANE_SDL)
  target_compile_definitions(ui_window_tests PRIVATE TV_HAVE_SDL_WINDOW=1)
endif()
