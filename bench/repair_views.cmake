# The repair passes that draw the mesh into private views, and crack removal: on the heart
# and on a 1,000,000-face tube.
tv_bench(repair_views_bench SOURCES repair_views_bench.cpp mesh_inputs.cpp DEPS objects support)
