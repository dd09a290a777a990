# Procedural textures, lights, light maps, noise volume and picture files.
list(APPEND TV_FILES_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/lights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/light_maps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/noise_volume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textures.cpp
)
