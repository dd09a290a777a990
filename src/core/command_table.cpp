// The initial command table and its lookups.
#include "core/command_table.h"

#include <cstring>

namespace tv {
namespace {

// Option lists, 5-character slots.
constexpr char kRotary[] = "y   \0z   \0x   \0cust";
// The order of the names fixes what an index means: here option 0 is on, in kOffOn option 0 is
// off. CommandTable::on compares the name, so it works with either.
constexpr char kOnOff[] = "on  \0off ";
constexpr char kOffOn[] = "off \0on  ";
constexpr char kTexMapp[] = "p.xy\0p.xz\0p.yz\0sph.";
constexpr char kBumps[] = "rand\0tex ";
constexpr char kTexture[] = "str.\0xor \0none";
constexpr char kRunStop[] = "stop\0run ";
constexpr char kCurObject[] = "file\0hrt \0tetr";
constexpr char kEditMesh[] = "off \0vert\0face\0edge";
constexpr char kTCol[] = "whit\0blck";
// The literals are split because a digit right after \0 would be read as part of the octal escape:
// "\02" is one character, not a NUL and a 2.
constexpr char kOneToFour[] = "1   \0" "2   \0" "3   \0" "4   ";
constexpr char kOff[] = "off ";
constexpr char kApTol[] =
    "1   \0" "2   \0" "3   \0" "4   \0" "5   \0" "6   \0" "7   \0" "8   \0" "9   \0" "10  \0" "11  \0" "12  ";
constexpr char kTdWhPos[] = "whol\0posi";
constexpr char kSpeed[] = "idle\0full";
constexpr char kLongPipe[] = "off \0edit\0calc";
constexpr char kLpSegs[] = " 2  \0 4  \0 8  \0 16 ";
constexpr char kLpBez[] = "Bezr\0Bspl";
constexpr char kNextM[] = "off \0Nx.o\0chun\0whol";
constexpr char kDrawNorm[] = "off \0tri.\0vert";
constexpr char kDelChunk[] = "off \0del.";
constexpr char kTesWhTar[] = "tesA\0Whol";
constexpr char kSubmit[] = "    \0    ";
constexpr char kFfd[] = "off \0patc\0vol.";
// "off  " fills its whole slot; the three names after it are empty.
constexpr char kRPhBumps[] = "off  \0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";

// One row of the initial table. Columns count from 1 and rows from 0; current is the index of the
// starting option, and a hotkey of 0 means none. The label may have at most ten characters, since
// it is copied into a fixed field.
struct Init {
  const char* label;
  int column, row;
  uint8_t options;
  uint8_t current;
  const char* names;
  uint16_t hotkey1, hotkey2;
};

constexpr uint8_t M = kMomentary;
// Row order is the id order: row i becomes id i + 1 and must stand at the place of its name in Id,
// or settings are read from the wrong button. A row left out would be zero-filled, with a null
// label and column 0, which the constructor cannot handle.
constexpr Init kInit[kButtonCount] = {
    {"rotary", 1, 0, 4, 0, kRotary, 0x7B, 0},
    {"mot. blur", 1, 1, 2, 1, kOnOff, 0x70, 0},
    {"zoom in", 1, 2, 2, 0, nullptr, 0x72, 0x6B},
    {"zoom out", 1, 3, 2, 0, nullptr, 0x73, 0x6D},
    {"tex. mapp.", 1, 4, 4, 0, kTexMapp, 0x74, 0},
    {"ran. light", 1, 5, 2, 0, nullptr, 0x09, 0},
    {"dr. model", 1, 6, 22, 15, nullptr, 0x20, 0},
    {"bumps", 1, 7, 2, 0, kBumps, 0x75, 0},
    {"texture", 1, 8, 3, 0, kTexture, 0x76, 0},
    {"save obj.", 1, 9, 2, 0, nullptr, 0x77, 0},
    {"run / stop", 1, 10, 2, 1, kRunStop, 0x7A, 0},
    {"culling", 1, 11, 2, 1, kOnOff, 0x78, 0},
    {"do displ.", 2, 0, 2, 0, nullptr, 0x44, 0},
    {"do triang.", 2, 1, 2, 0, nullptr, 0x54, 0},
    {"cur object", 2, 2, 3, 0, kCurObject, 0x71, 0},
    {"rand. shd.", 2, 3, M, 0, nullptr, 0x55, 0},
    {"edit mesh.", 2, 4, 4, 0, kEditMesh, 0x56, 0},
    {"set t.area", 2, 5, 2, 1, kOnOff, 0x57, 0},
    {"set t. col", 2, 6, 2, 0, kTCol, 0x43, 0},
    {"dsp factor", 2, 7, 4, 0, kOneToFour, 0x46, 0},
    {"bezier sr.", 2, 8, 1, 0, kOff, 0x42, 0},
    {"set ap tol", 2, 9, 12, 1, kApTol, 0x41, 0},
    {"b.der.edit", 2, 10, 2, 0, kOffOn, 0x45, 0},
    {"t&d wh|pos", 2, 11, 2, 0, kTdWhPos, 0, 0},
    {"speed", 3, 0, 2, 0, kSpeed, 0x53, 0},
    {"Rm unu ver", 3, 1, 2, 0, nullptr, 0x13, 0},
    {"Long pipe", 3, 2, 3, 0, kLongPipe, 0x50, 0},
    {"Lp segs cn", 3, 3, 4, 2, kLpSegs, 0x49, 0},
    {"Lp Bez/Bsp", 3, 4, 2, 0, kLpBez, 0x49, 0},
    {"Lp quality", 3, 5, 4, 0, kOneToFour, 0x49, 0},
    {"NextM edit", 3, 6, 4, 0, kNextM, 0x16, 0x48},
    {"Rm red ver", 3, 7, M, 0, nullptr, 0x51, 0},
    {"Draw norm.", 3, 8, 3, 0, kDrawNorm, 0x4F, 0},
    {"Z rdu care", 3, 9, 2, 1, kOffOn, 0x52, 0},
    {"Rm ins fac", 3, 10, M, 0, nullptr, 0x54, 0},
    {"Ma Coll Ed", 3, 11, 2, 0, kOffOn, 0x1E, 0},
    {"Srch Chunk", 1, 12, 2, 0, kOffOn, 0x1E, 0},
    {"Sm ins edg", 1, 13, 2, 0, nullptr, 0x1E, 0},
    {"Clip faces", 1, 14, 2, 0, nullptr, 0x1E, 0},
    {"Invert chn", 1, 15, 2, 0, kOffOn, 0x1E, 0},
    {"Crop front", 1, 16, M, 0, nullptr, 0x1E, 0},
    {"Del. chunk", 1, 17, 2, 0, kDelChunk, 0x1E, 0},
    {"Ray shdows", 1, 18, 2, 0, kOffOn, 0x1E, 0},
    {"Tes TIV IE", 1, 19, M, 0, nullptr, 0x1E, 0},
    {"Mark in vr", 1, 20, 2, 0, kOffOn, 0x1E, 0},
    {"Rm TIV NIE", 1, 21, M, 0, nullptr, 0x1E, 0},
    {"Rm dead tr", 2, 12, M, 0, nullptr, 0x1E, 0},
    {"Rm cracks", 2, 13, M, 0, nullptr, 0x1E, 0},
    {"Tes Wh/Tar", 2, 14, 2, 1, kTesWhTar, 0x1E, 0},
    {"Show chunk", 2, 15, 2, 0, kOffOn, 0x1E, 0},
    {"tex +", 2, 16, M, 0, nullptr, 0x1E, 0},
    {"tex -", 2, 17, M, 0, nullptr, 0x1E, 0},
    {"fix norm V", 2, 18, M, 0, nullptr, 0x1E, 0},
    {"make serie", 2, 19, M, 0, nullptr, 0x1E, 0},
    {"sort chunk", 2, 20, M, 0, nullptr, 0, 0},
    {"Submit obj", 2, 21, 2, 0, kSubmit, 0, 0},
    {"Zero Next", 3, 12, M, 0, nullptr, 0, 0},
    {"Mirror ch.", 3, 13, 2, 0, kOffOn, 0, 0},
    {"Shadow", 3, 14, 2, 0, kOffOn, 0, 0},
    {"FFD", 3, 15, 3, 0, kFfd, 0, 0},
    {"R Ph bumps", 3, 16, 4, 0, kRPhBumps, 0, 0},
    {"DoDefNxNor", 3, 17, M, 0, nullptr, 0, 0},
    {"Dr.ValencE", 3, 18, 2, 0, kOffOn, 0, 0},
};

// Right edges are exclusive, so x from 85 to 129 lies between the first two columns and hits no
// button.
constexpr uint16_t kColumnLeft[3] = {2, 130, 258};
constexpr uint16_t kColumnRight[3] = {85, 212, 340};

}  // namespace

std::string_view Button::option_name(int i) const {
  // Momentary buttons are excluded because their count of 0xFF is a marker, not a number of slots
  // to index.
  if (!optionNames || optionCount == kMomentary || i < 0 || i >= optionCount) return {};
  const char* slot = optionNames + 5 * i;
  // Slots are five bytes apart: option 2 of kRotary starts at byte 10 and reads "x   ". The limit
  // of 5 stops at the slot's end when a name fills it and has no NUL of its own.
  return std::string_view(slot, strnlen(slot, 5));
}

CommandTable::CommandTable() {
  for (int i = 0; i < kButtonCount; ++i) {
    const Init& in = kInit[i];
    Button& b = buttons[size_t(i)];
    b.left = kColumnLeft[in.column - 1];
    b.right = kColumnRight[in.column - 1];
    // Row 0 spans 2 to 20 and row 1 spans 22 to 40, leaving two pixels between buttons.
    // compacted() relies on the first button's bottom being exactly 20 here.
    b.top = uint16_t(20 * in.row + 2);
    b.bottom = uint16_t(20 * in.row + 20);
    // The spaces go in first and the label is copied without its NUL, so the padding behind a
    // short label survives.
    std::memset(b.label, ' ', 10);
    std::memcpy(b.label, in.label, std::strlen(in.label));
    b.label[10] = 0;
    b.optionCount = in.options;
    b.current = in.current;
    b.optionNames = in.names;
    b.id = uint16_t(i + 1);
    b.hotkey1 = in.hotkey1;
    b.hotkey2 = in.hotkey2;
  }
}

Button* find_by_hotkey(CommandTable& t, uint16_t key) {
  // Unused hotkey fields hold 0, so without this test key 0 would match the first button through
  // its empty second hotkey.
  if (key == 0) return nullptr;
  // Several buttons share a key, so table order decides: 0x49 is on three of the "Lp" buttons and
  // finds "Lp segs cn".
  for (Button& b : t.buttons)
    if (b.hotkey1 == key || b.hotkey2 == key) return &b;
  return nullptr;
}

Button* find_at(CommandTable& t, int x, int y) {
  for (Button& b : t.buttons)
    if (b.left <= x && x < b.right && b.top <= y && y < b.bottom) return &b;
  return nullptr;
}

void advance_option(Button& b) {
  if (b.optionCount == kMomentary) {
    // A momentary button has no options to cycle, so current is a counter: 253 goes to 254, then
    // to 0, and it does not reach 255.
    b.current = b.current >= 254 ? 0 : uint8_t(b.current + 1);
    return;
  }
  b.current = uint8_t(b.current + 1);
  // With the count lowered to 19, "dr. model" goes from 18 to 19 and so back to 0. Testing with >=
  // also brings back a value already beyond a lowered count.
  if (b.current >= b.optionCount) b.current = 0;
}

void apply_processor_limits(CommandTable& t, bool hasSse42) {
  if (hasSse42) return;
  // Only the counts change. The starting options, 15 for "dr. model" and 0 for "R Ph bumps", stay
  // within them, and a count of 1 keeps the latter at 0 when advanced.
  t[Id::DrModel].optionCount = kDrawModelsWithoutSse42;
  t[Id::RPhBumps].optionCount = 1;
}

void compact_panel(CommandTable& t) {
  // A second pass would take the new bottoms for old ones: 14 / 20 is 0, and the top of -11 would
  // wrap round in 16 bits.
  if (t.compacted()) return;
  for (Button& b : t.buttons) {
    // The old bottom gives the row counted from 1: 20 gives 1 and the range 2 to 14, 40 gives 2
    // and the range 15 to 27. find_at reads the same fields, so clicks follow the new rows.
    const int r = b.bottom / 20;
    b.top = uint16_t(13 * r - 11);
    b.bottom = uint16_t(13 * r + 1);
  }
}

}  // namespace tv
