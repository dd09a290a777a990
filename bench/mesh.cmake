# The mesh core on a 1,000,000-face grid of tubes, a 43,000-face tube and the heart; mesh_off
# writes those meshes as OFF files for other tools.
tv_bench(mesh_bench SOURCES mesh_bench.cpp mesh_inputs.cpp DEPS objects)
add_executable(mesh_off mesh_off.cpp mesh_inputs.cpp)
target_link_libraries(mesh_off PRIVATE tv_objects)
tv_bench(mesh_tools_bench SOURCES mesh_tools_bench.cpp mesh_inputs.cpp DEPS objects)
tv_bench(mesh_formats_bench SOURCES mesh_formats_bench.cpp DEPS files)
