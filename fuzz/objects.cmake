# The object file readers: 3DS chunk walk, ASC keyword scanner, the PLY, OFF and OBJ readers.
tv_fuzzer(objects_3ds_fuzzer SOURCES objects_3ds_fuzzer.cpp DEPS files)
tv_fuzzer(objects_asc_fuzzer SOURCES objects_asc_fuzzer.cpp DEPS files)
tv_fuzzer(objects_foreign_fuzzer SOURCES objects_foreign_fuzzer.cpp DEPS files)
tv_fuzzer(objects_checks_fuzzer SOURCES objects_checks_fuzzer.cpp DEPS files)
tv_fuzzer(objects_polygon_fuzzer SOURCES objects_polygon_fuzzer.cpp DEPS files)
