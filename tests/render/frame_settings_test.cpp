// The frame's settings: every option the renderer reads reaches its field, the draw model
// brings its traits row, and the ray-cast value (or any value past the panel's) the ray-cast row.
#include <gtest/gtest.h>

#include "core/command_table.h"
#include "render/frame_settings.h"

namespace tv {
namespace {

// Resolves the settings before and after one step of an option, so the check is that the field
// flips and does not depend on which state a new table starts in.
TEST(FrameSettings, EveryOnOffOptionReachesItsField) {
  const struct {
    Id id;
    // A pointer to member lets one loop read a different field for each option through .*c.field.
    bool FrameSettings::*field;
  } cases[] = {{Id::Culling, &FrameSettings::culling},     {Id::Shadow, &FrameSettings::shadow},
               {Id::MotBlur, &FrameSettings::motionBlur},  {Id::RayShdows, &FrameSettings::rayShadows},
               {Id::DrValence, &FrameSettings::valence},   {Id::MaCollEd, &FrameSettings::collidedEdges},
               {Id::ShowChunk, &FrameSettings::chunkMarkers}, {Id::MarkInVr, &FrameSettings::insideVertexMarks},
               {Id::SetTArea, &FrameSettings::targetArea},  {Id::SubmitObj, &FrameSettings::submit}};
  for (const auto& c : cases) {
    // A new table per case keeps an option advanced earlier from affecting the next one.
    CommandTable table;
    const bool before = resolve_frame_settings(table, true, 255.f).*c.field;
    advance_option(table[c.id]);
    const bool after = resolve_frame_settings(table, true, 255.f).*c.field;
    EXPECT_NE(before, after) << table[c.id].label;
    // Submit is held only to the flip; the others must also agree with what the table itself calls
    // on.
    if (c.id != Id::SubmitObj) {
      EXPECT_EQ(after, table.on(c.id)) << table[c.id].label;
    }
  }
}

TEST(FrameSettings, ModesMappingAndBumps) {
  CommandTable table;
  // Indices go straight into current, so the expectations below pin the order of each option's
  // choices: index 2 of EditMesh must stay Face.
  table[Id::EditMesh].current = 2;
  table[Id::Ffd].current = 1;
  table[Id::DrawNorm].current = 2;
  table[Id::NextMEdit].current = 3;
  table[Id::TexMapp].current = 3;
  table[Id::RPhBumps].current = 2;
  const FrameSettings s = resolve_frame_settings(table, true, 40.f);
  EXPECT_EQ(s.edit, EditMode::Face);
  EXPECT_EQ(s.lattice, LatticeMode::Patch);
  EXPECT_EQ(s.normals, NormalsMode::Vertices);
  EXPECT_EQ(s.nextMesh, NextMeshMode::Whole);
  EXPECT_EQ(s.mapping.kind, 3);
  EXPECT_EQ(s.mapping.scale, 40.f);
  // The bump scale grows by 3 * 0.0043 per option step, so option 2 gives 0.0043 * 6 = 0.0258.
  EXPECT_FLOAT_EQ(s.bumpScale, 0.0043f * 6);
  EXPECT_TRUE(s.sse41);
  // Without SSE4.2 reported there is neither perturbation nor an SSE4.1 path.
  const FrameSettings plain = resolve_frame_settings(table, false, 40.f);
  EXPECT_EQ(plain.bumpScale, 0.f);
  EXPECT_FALSE(plain.sse41);
}

TEST(FrameSettings, DrawModelBringsItsRow) {
  using enum Rasteriser;
  // Indexed by draw model: 0 to 8 and 10 are Band, 9 and 11 to 13 Lines, 14 Points, 15 to 21
  // Quadrant. A new model needs an entry here, as missing ones are zero-initialised without an
  // error.
  constexpr Rasteriser kWant[kDrawModelCount] = {Band,  Band,  Band,   Band,     Band,     Band,     Band,    Band,
                                                 Band,  Lines, Band,   Lines,    Lines,    Lines,    Points,  Quadrant,
                                                 Quadrant, Quadrant, Quadrant, Quadrant, Quadrant, Quadrant};
  CommandTable table;
  for (int dm = 0; dm < kDrawModelCount; ++dm) {
    table[Id::DrModel].current = uint8_t(dm);
    const FrameSettings s = resolve_frame_settings(table, true, 255.f);
    EXPECT_EQ(s.drawModel, dm);
    EXPECT_EQ(s.model.shading, kDrawModels[dm].shading) << dm;
    EXPECT_EQ(s.model.rasteriser, kWant[dm]) << dm;
  }
  // The ray-cast frame keeps every other setting.
  table[Id::Shadow].current = 1;
  // The table still holds model 21 from the loop, so the ray-cast row has to replace one already
  // resolved.
  const FrameSettings ray = with_draw_model(resolve_frame_settings(table, true, 255.f), kRayCastModel);
  EXPECT_EQ(ray.drawModel, kRayCastModel);
  EXPECT_EQ(ray.model.shading, Shading::RayCast);
  EXPECT_EQ(ray.model.background, 0xFFFFFFFFu);
  EXPECT_TRUE(ray.shadow);
  // Values on both sides of the valid 0 to 21: 22 is the first past the end, 255 the largest a
  // uint8_t option can hold.
  for (int dm : {-1, 22, 99, 255}) EXPECT_EQ(draw_model(dm).shading, Shading::RayCast) << dm;
}

}  // namespace
}  // namespace tv
