# Object files: reading and writing a 1,000,000-face 3DS file.
tv_bench(objects_3ds_bench SOURCES objects_3ds_bench.cpp DEPS files)
