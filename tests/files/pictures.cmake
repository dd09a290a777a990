# Picture files, procedural textures, lights and light maps, texture coordinates, noise.
tv_test(picture_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_convert_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/picture_imagemagick_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/picture_open_test.cpp
  DEPS files)
tv_test(texture_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_patterns_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/texture_lights_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/texture_coords_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/texture_startup_test.cpp
  DEPS files)
