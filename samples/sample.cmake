# make_sample: the tool of ours that writes samples/knot.3ds (run once; its output is kept).
add_executable(make_sample ${PROJECT_SOURCE_DIR}/samples/make_sample.cpp)
target_link_libraries(make_sample PRIVATE tv_objects)
