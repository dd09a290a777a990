tv_bench(mesh_bench SOURCES mesh_bench.cpp DEPS mesh)
tv_bench(mesh_tools_bench SOURCES mesh_tools_bench.cpp DEPS objects)
tv_bench(mesh_formats_bench SOURCES mesh_formats_bench.cpp DEPS files)
