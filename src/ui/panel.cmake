list(APPEND TV_UI_SOURCES panel.cpp)
