# The repair passes: collided edges, smoothing, inside vertices and triangulation on the heart
# and a 1,000,000-face tube.
tv_bench(repair_bench SOURCES repair_bench.cpp mesh_inputs.cpp DEPS objects support)
