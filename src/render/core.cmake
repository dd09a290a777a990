# Frame geometry, rasterisers and span fillers.
list(APPEND TV_RENDER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/render_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/walkers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/band_raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/band_spans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phong_spans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quadrant_raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster_work.cpp
)
