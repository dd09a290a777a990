// The help texts of the 63 buttons, their keys, and the README table made from them.
#include "ui/button_help.h"

#include <cstdio>

#include "platform/platform.h"

namespace tv {
namespace {

// Turns a button's id into the words that explain it: a help text from a constant table, the names
// of the keys that reach it, and the two joined into a strip line or a Markdown row. The texts are
// found by position, id minus one, while labels and hotkeys come from the CommandTable the caller
// passes in. The strip line and the Markdown table both go through button_help_text and
// button_keys, so they agree with each other. No state is kept between calls.
struct Help {
  // Repeats what the position already says, so that button_help_text can detect an entry out of
  // order.
  Id id;
  const char* text;
};

// In table order; the tests check that every id has one and that each line fits the strip.
constexpr Help kHelp[kButtonCount] = {
    {Id::Rotary, "turn about y, z or x, or follow a drag"},
    {Id::MotBlur, "leave old frames under new ones"},
    {Id::ZoomIn, "make the object larger"},
    {Id::ZoomOut, "make the object smaller"},
    {Id::TexMapp, "texture projection: xy, xz, yz, sphere"},
    {Id::RanLight, "three new random lights"},
    {Id::DrModel, "next of the 22 draw models"},
    {Id::Bumps, "bump map: random or from the texture"},
    {Id::Texture, "texture: stripes, xor pattern, none"},
    {Id::SaveObj, "write objectX.asc, .3ds, chunksX.bin"},
    {Id::RunStop, "start or stop the turning"},
    {Id::Culling, "hide faces turned away"},
    {Id::DoDispl, "move vertices by the texture"},
    {Id::DoTriang, "split faces one into four"},
    {Id::CurObject, "build: the file, heart, tetrahedron"},
    {Id::RandShd, "random shadow light and plane"},
    {Id::EditMesh, "drag vertices, faces or edges"},
    {Id::SetTArea, "show the target area, drag corners"},
    {Id::SetTCol, "colour displacement skips"},
    {Id::DspFactor, "strength of the displacement"},
    {Id::BezierSr, "has no effect"},
    {Id::SetApTol, "weld tolerance and pipe radius"},
    {Id::BDerEdit, "has no effect"},
    {Id::TdWhPos, "displace, split: all or facing you"},
    {Id::Speed, "full: no pause between frames"},
    {Id::RmUnuVer, "remove vertices no face uses"},
    {Id::LongPipe, "swept pipe: off, edit path, build"},
    {Id::LpSegsCn, "pipe path segments: 2 to 16"},
    {Id::LpBezBsp, "pipe path: Bezier or B-spline"},
    {Id::LpQuality, "pipe steps per segment: 8 to 20"},
    {Id::NextMEdit, "place the next mesh with the knobs"},
    {Id::RmRedVer, "weld vertices closer than tolerance"},
    {Id::DrawNorm, "draw face or vertex normals"},
    {Id::ZRduCare, "welding also compares depth"},
    {Id::RmInsFac, "remove faces hidden inside"},
    {Id::MaCollEd, "find edges that pierce faces"},
    {Id::SrchChunk, "find the connected chunks again"},
    {Id::SmInsEdg, "smooth the edges inside the object"},
    {Id::ClipFaces, "keep faces inside the target area"},
    {Id::InvertChn, "a click turns a chunk round"},
    {Id::CropFront, "keep faces seen from the front"},
    {Id::DelChunk, "a click deletes a chunk"},
    {Id::RayShdows, "one ray-cast shadow image"},
    {Id::TesTivIe, "split faces at the inside vertices"},
    {Id::MarkInVr, "find vertices inside the object"},
    {Id::RmTivNie, "remove faces at marked edges, vertices"},
    {Id::RmDeadTr, "remove faces with a repeated corner"},
    {Id::RmCracks, "close cracks at T-junctions"},
    {Id::TesWhTar, "split faces: target area or all"},
    {Id::ShowChunk, "mark the chunks in the view"},
    {Id::TexPlus, "texture larger on the object"},
    {Id::TexMinus, "texture smaller on the object"},
    {Id::FixNormV, "turn wrongly wound faces round"},
    {Id::MakeSerie, "append a shifted copy"},
    {Id::SortChunk, "sort faces by chunk, optimise"},
    {Id::SubmitObj, "bake the edits into the object"},
    {Id::ZeroNext, "reset the lattice and the knobs"},
    {Id::MirrorCh, "a click mirrors a chunk"},
    {Id::Shadow, "projected shadow on a tiled floor"},
    {Id::Ffd, "lattice deform: off, patches, volume"},
    {Id::RPhBumps, "bump strength of the Phong models"},
    {Id::DoDefNxNor, "deform the part by the next mesh"},
    {Id::DrValence, "mark edges that only one face uses"},
};

// The label is read as exactly 10 characters, so it needs no terminating null. For an all-blank
// label find_last_not_of gives npos, npos + 1 wraps to 0, and the result is empty.
std::string trimmed_label(const Button& b) {
  std::string label(b.label, 10);
  label.erase(label.find_last_not_of(' ') + 1);
  return label;
}

}  // namespace

const char* button_help_text(Id id) {
  // Ids count from 1. Id 0 wraps to the largest size_t and fails the range test, just like an id
  // past the end; that test has to come first because it guards the array read.
  const size_t i = size_t(id) - 1;
  return i < size_t(kButtonCount) && kHelp[i].id == id ? kHelp[i].text : "";
}

std::string key_name(uint16_t key) {
  // For these keys the code equals the ASCII character, so it serves as the name itself.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, char(key));
  if (key >= vk::F1 && key <= vk::F12) {
    // Room for the longest name, "F12", and its terminating null.
    char name[4];
    std::snprintf(name, sizeof name, "F%d", key - vk::F1 + 1);
    return name;
  }
  switch (key) {
    case vk::Tab: return "Tab";
    case vk::Space: return "Space";
    case vk::Pause: return "Pause";
    case vk::Add: return "keypad +";
    case vk::Subtract: return "keypad -";
    default: return "";  // 0x16, 0x1E and the like: no key of the keyboard sends them
  }
}

std::string button_keys(const CommandTable& table, Id id) {
  std::string keys;
  const Button& b = table[id];
  for (uint16_t k : {b.hotkey1, b.hotkey2}) {
    // 0 means the slot holds no hotkey.
    if (k == 0) continue;
    // The key path takes the first button carrying the key: later ones never see it.
    bool earlier = false;
    // Stopping at the first id that is not smaller relies on the buttons standing in ascending id
    // order. The button itself is not compared, so its own keys do not count as taken.
    for (const Button& o : table.buttons) {
      if (o.id >= b.id) break;
      earlier = earlier || o.hotkey1 == k || o.hotkey2 == k;
    }
    // A button can have hotkeys and still yield an empty string, when earlier buttons take them or
    // key_name has no name for them.
    const std::string name = key_name(k);
    if (earlier || name.empty()) continue;
    if (!keys.empty()) keys += ", ";
    keys += name;
  }
  return keys;
}

std::string button_help_line(const CommandTable& table, Id id) {
  std::string line = trimmed_label(table[id]) + ": " + button_help_text(id);
  const std::string keys = button_keys(table, id);
  // Without a reachable key the brackets go too, and the line ends with the help text.
  if (!keys.empty()) line += " (" + keys + ")";
  return line;
}

std::string button_help_markdown(const CommandTable& table) {
  std::string out = "| Button | Key | What it does |\n|---|---|---|\n";
  for (const Button& b : table.buttons) {
    const Id id = Id(b.id);
    // The search goes on two characters further, past the backslash and the bar just written;
    // otherwise it would find the same bar again and never end.
    std::string label = trimmed_label(b);
    // A "|" inside a cell would end it.
    for (size_t p = label.find('|'); p != std::string::npos; p = label.find('|', p + 2)) label.replace(p, 1, "\\|");
    // Only the label is escaped, because neither the key names nor the texts in kHelp contain a
    // bar. A button without keys gets an empty cell.
    out += "| " + label + " | " + button_keys(table, id) + " | " + button_help_text(id) + " |\n";
  }
  return out;
}

}  // namespace tv
