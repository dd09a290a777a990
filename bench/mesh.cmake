tv_bench(mesh_bench SOURCES mesh_bench.cpp DEPS mesh)
