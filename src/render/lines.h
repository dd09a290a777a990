// The wireframe and point views and the normals display: draw models 9, 11, 12, 13 (lines),
// 14 (points) and "Draw norm.".
#pragma once

namespace tv {

struct Program;

// Draw models 9, 11, 12 and 13 over the whole view on the calling thread. The projected shadow
// the line models draw first is drawn by the caller.
void draw_line_model(Program& program, int drawModel);
// Draw model 14: every vertex inside the view as one white pixel.
void draw_points(Program& program);
// "Draw norm." tri. or vert: blue lines of 30 pixels along the normals (main thread).
void draw_normals(Program& program);

}  // namespace tv
