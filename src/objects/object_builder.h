// The object catalogue: "cur object" chooses the file ("file"), the heart ("hrt ") or the
// tetrahedron ("tetr"); build_current_object makes that object and refreshes it. Also
// make_series ("make serie"), which doubles the object with a shifted copy.
#pragma once
#include "objects/object_parts.h"
#include "mesh/refresh.h"

namespace tv {

// Rebuilds the mesh store from the object file image (through the 3DS or ASC reader, or the
// mesh library for the other formats), without the refresh. An image that holds nothing leaves
// an empty store. False when a file of another format could not be read (the store is then
// empty as well).
bool load_file_object(ObjectParts objects);

// Clears the result sets (turning "Mark in vr" and "Ma Coll Ed" off), sets the next-mesh counts
// to 0, redraws, builds the object of "cur object" and runs prepare (form 0) for the heart and
// the tetrahedron or the full refresh for the file. False when the file could not be read.
bool build_current_object(ObjectParts objects);

// Appends a copy of every vertex, shifted in x by 0.3 * ("set ap tol" option) * zoomScale,
// and of every face with its indices moved to the copy. The caller runs the full refresh.
// False, with the object as it was, when the new blocks cannot be had ("Memory fail." shown).
bool make_series(ObjectParts objects);

}  // namespace tv
