# The ray-cast shadow frame ("Ray shdows") at the 1520 x 1008 view: the heart, the 1,000,000-face
# sphere and a small sphere, with the hierarchy and by testing every face.
tv_bench(shadow_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_shadow_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/render_scenes.cpp DEPS render support)
