# Frame geometry, rasterisers and span fillers.
list(APPEND TV_RENDER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/render_frame.cpp
)
