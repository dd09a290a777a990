# Object files: 3DS, ASC, number text, the start-up object, merge, save.
tv_test(object_files_test
  SOURCES 3ds_test.cpp asc_test.cpp object_number_text_test.cpp object_save_test.cpp
  DEPS files)
# Other programs' 3DS readers and files (lib3ds-dev, assimp-utils, assimp-testmodels).
tv_test(object_interop_test SOURCES object_interop_test.cpp DEPS files)
