// Save letters that are free of files from before the run.
#include "files/save_letters.h"

#include <sys/stat.h>

#include "files/object_files.h"
#include "files/save_file.h"

namespace tv {

uint32_t taken_save_letters(const std::string& folder) {
  uint32_t taken = 0;
  EditorState names;
  for (char c = 'A'; c < 'Z'; ++c) {
    put_save_letter(names, c);
    for (const std::string* n : {&names.savedAscName, &names.saved3dsName, &names.savedChunkName}) {
      struct stat st {};
      // Anything of that name counts, a folder or a dangling link included: saving over it
      // would fail or replace something the user made.
      if (lstat(path_in_folder(folder, *n).c_str(), &st) == 0) taken |= 1u << (c - 'A');
    }
  }
  return taken;
}

void scan_save_letters(EditorState& e) {
  e.lettersTakenAtStart = taken_save_letters(e.saveFolder);
  const char first = free_save_letter('A', e.lettersTakenAtStart);
  e.saveLetter = first ? first : 'A';
}

char free_save_letter(char from, uint32_t taken) {
  char c = from >= 'A' && from < 'Z' ? from : 'A';
  for (int i = 0; i < 25; ++i, c = next_save_letter(c))
    if (!(taken & (1u << (c - 'A')))) return c;
  return 0;
}

}  // namespace tv
