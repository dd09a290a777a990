# Object files: 3DS, ASC, the chunk file, the object dialog and "save obj.".
list(APPEND TV_FILES_SOURCES save_file.cpp three_ds.cpp asc.cpp chunk_file.cpp object_files.cpp)
