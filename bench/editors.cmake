# The editors' per-frame work on the heart: lattice, next-mesh edit, placement, normal push.
tv_bench(editors_bench SOURCES editors_bench.cpp DEPS render support)
