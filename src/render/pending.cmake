# Render operations waiting for their builders (empty until then).
list(APPEND TV_RENDER_SOURCES shadows.cpp overlays.cpp)
