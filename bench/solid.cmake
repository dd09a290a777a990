# make solid on one OFF file, for the comparison script bench/solid-bench.sh.
add_executable(solid_repair solid_repair.cpp)
target_link_libraries(solid_repair PRIVATE tv_mesh)
