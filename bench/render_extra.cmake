# Frames per second of the line, point, glass, transparency and fur draw models at a 1520 x 1008
# view: the heart and a 1,000,000-face sphere.
tv_bench(render_extra_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_extra_models.cpp ${CMAKE_CURRENT_LIST_DIR}/render_scenes.cpp DEPS render support)
