# convert_picture on arbitrary bytes; seeds are small pictures of our own making.
tv_fuzzer(picture_convert_fuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_convert_fuzzer.cpp DEPS files)
