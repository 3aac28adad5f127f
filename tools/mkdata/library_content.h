// Turns the generated pictures and scenes into library entries: GIF or PCX by the
// entry's extension, .3ds through the engine's scene writer.
#pragma once

#include <memory>
#include <vector>

#include "files/library_writer.h"
#include "image/image.h"
#include "scene/write_3ds.h"
#include "tools/mkdata/content.h"

namespace mkdata {

// The picture as an engine image8 (pixels and palette copied).
std::unique_ptr<image8> to_image8(const picture& p);
// The scene in the .3ds writer's terms: meshes, cameras, and one track per animated
// object, per camera and per camera target.
file_3ds to_file_3ds(const scene_description& s);

std::vector<library_source> library_entries(const std::vector<picture>& pictures,
                                            const std::vector<scene_description>& scenes);

}  // namespace mkdata
