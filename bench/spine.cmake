# The frame driver's own cost: clears and copies of one turn at 1520 x 1008.
tv_bench(spine_bench SOURCES spine_bench.cpp DEPS app)
