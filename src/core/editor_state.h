// State of the object builders and editors: the object file image, the save letter, the
// lattice, the swept pipe and the next mesh.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

struct EditorState {
  std::vector<uint8_t> objectFileImage;  // the start-up object file, read whole
  std::string objectFilePath;
  char saveLetter = 'A';
};

}  // namespace tv
