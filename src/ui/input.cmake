# Dispatch and handlers, window events, statistics, the next-mesh control picture.
list(APPEND TV_UI_SOURCES
  dispatch.cpp handlers_view.cpp handlers_repair.cpp handlers_objects.cpp keys.cpp
  window_events.cpp statistics.cpp next_mesh_picture.cpp texture_scroll.cpp)
