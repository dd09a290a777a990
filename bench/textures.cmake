# Environment, spot and bump map builds and picture conversion.
tv_bench(textures_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/textures_maps.cpp DEPS scene)
