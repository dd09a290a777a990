// The filter lists of the two file-open dialogs, as data a platform backend can hand to its
// chooser: a name shown to the user and one pattern each, the first one preselected.
#pragma once
#include <array>
#include <span>
#include <string_view>

#include "platform/platform.h"

namespace tv {

struct DialogFilter {
  std::string_view name;
  std::string_view pattern;
};

// A filter's pattern may hold several patterns separated by spaces.
constexpr std::array<DialogFilter, 5> kObjectDialogFilters{{
    {"All mesh files (*.3ds *.asc *.obj *.stl *.ply *.off *.gltf *.glb)",
     "*.3ds *.asc *.obj *.stl *.ply *.off *.gltf *.glb *.3DS *.ASC *.OBJ *.STL *.PLY *.OFF *.GLTF *.GLB"},
    {"3ds objects (*.3ds)", "*.3ds"},
    {"asc objects (*.asc)", "*.asc"},
    {"Mesh files (*.obj *.stl *.ply *.off *.gltf *.glb)", "*.obj *.stl *.ply *.off *.gltf *.glb *.OBJ *.STL *.PLY *.OFF"},
    {"All files (*.*)", "*"},
}};

constexpr std::array<DialogFilter, 3> kPictureDialogFilters{{
    {"raw file 512X512 (*.raw)", "*.raw"},
    {"bmp file (*.bmp)", "*.bmp"},
    {"All files (*.*)", "*"},
}};

constexpr std::span<const DialogFilter> dialog_filters(DialogKind kind) {
  return kind == DialogKind::Object ? std::span<const DialogFilter>(kObjectDialogFilters)
                                    : std::span<const DialogFilter>(kPictureDialogFilters);
}

}  // namespace tv
