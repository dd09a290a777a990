# Frames per second of every draw model at a 1520 x 1008 view: the heart and a 1,000,000-face sphere.
tv_bench(render_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_frame_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/render_scenes.cpp DEPS render support)
