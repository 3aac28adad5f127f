// test-libraries: assimp
// The reader against an independent writer: meshes built with the assimp library and
// exported by it to .3ds must read back as the same objects, faces, corner positions
// (with y and z exchanged) and mapping coordinates.
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "scene/load_3ds.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scene/write_3ds.h"
#include "support/fatal_test.h"
#include "support/memory_file_system.h"

namespace {

// Three meshes: a textured triangle, a quad the importer splits into two triangles, and
// a textured open box with shared corners and coordinates off the grid.
const char* const source_obj = R"(o tri
v 1 2 3
v 4 -5 6
v 7 8 10.5
vt 0.25 0.5
vt 1 0
vt 0 1
f 1/1 2/2 3/3
o quad
v 0 0 0
v 2 0 0
v 2 3 0
v 0 3 0
f 4 5 6 7
o box
v -1.5 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1.25
v 1 -1 1
v 1 1 1
v -1 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
f 8/1 9/2 10/3 11/4
f 12/1 15/4 14/3 13/2
f 8/1 12/2 13/3 9/4
f 9/1 13/2 14/3 10/4
f 10/1 14/2 15/3 11/4
)";

class assimp_3ds_test : public fatal_test {
 protected:
  void SetUp() override { reset_string_pool_for_tests(); }
  memory_file_system files_;
  scoped_file_system active_{files_};
};

TEST_F(assimp_3ds_test, reader_agrees_with_an_exported_file) {
  Assimp::Importer importer;
  const aiScene* source = importer.ReadFileFromMemory(source_obj, std::strlen(source_obj),
                                                      aiProcess_Triangulate | aiProcess_JoinIdenticalVertices, "obj");
  ASSERT_NE(source, nullptr) << importer.GetErrorString();
  ASSERT_EQ(source->mNumMeshes, 3u);

  Assimp::Exporter exporter;
  const aiExportDataBlob* blob = exporter.ExportToBlob(source, "3ds");
  ASSERT_NE(blob, nullptr) << exporter.GetErrorString();
  const auto* bytes = static_cast<const std::uint8_t*>(blob->data);
  files_.add("exported.3ds", bytes, blob->size);
  std::unique_ptr<scene> s(load_3ds("exported.3ds"));

  ASSERT_EQ(s->object_count, int(source->mNumMeshes));
  for (unsigned m = 0; m < source->mNumMeshes; m++) {
    const aiMesh& mesh = *source->mMeshes[m];
    const object& o = *s->objects[m];
    SCOPED_TRACE(mesh.mName.C_Str());
    // The exporter names each object after its mesh (with a suffix of its own).
    EXPECT_EQ(std::string(o.name).rfind(mesh.mName.C_Str(), 0), 0u) << o.name;
    ASSERT_EQ(o.face_count, mesh.mNumFaces);
    // The exporter may give each face its own corners, so compare corner by corner.
    for (unsigned f = 0; f < mesh.mNumFaces; f++) {
      ASSERT_EQ(mesh.mFaces[f].mNumIndices, 3u);
      ASSERT_EQ(o.faces[f]->vertex_count, 3);
      for (int k = 0; k < 3; k++) {
        unsigned index = mesh.mFaces[f].mIndices[k];
        const aiVector3D& p = mesh.mVertices[index];
        const vertex& v = *o.faces[f]->vertices[k];
        EXPECT_FLOAT_EQ(v.pos.x, p.x) << "face " << f << " corner " << k;
        EXPECT_FLOAT_EQ(v.pos.y, p.z) << "face " << f << " corner " << k;
        EXPECT_FLOAT_EQ(v.pos.z, p.y) << "face " << f << " corner " << k;
        float u = 0, w = 0;  // no mapping chunk: vertices stay at u = v = 0
        if (mesh.HasTextureCoords(0)) {
          u = 255 * mesh.mTextureCoords[0][index].x;
          w = 255 - 255 * mesh.mTextureCoords[0][index].y;
        }
        EXPECT_FLOAT_EQ(v.u, u) << "face " << f << " corner " << k;
        EXPECT_FLOAT_EQ(v.v, w) << "face " << f << " corner " << k;
      }
    }
  }
}

// The other way round: what our writer produces, assimp reads as the same faces, corner
// positions (in the file's z-up axes) and mapping coordinates.
TEST_F(assimp_3ds_test, assimp_reads_a_written_file) {
  mesh_3ds m;
  m.name = "wedge";
  m.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 1.5f, 0}, {0, 0, -3}, {2, 1.5f, -3}};
  m.faces = {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}, {3, 4, 1}};
  m.mapping = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}, {0.25f, 0.75f}};
  m.material = "wedge";
  file_3ds f;
  f.meshes = {m};
  std::vector<std::uint8_t> bytes = write_3ds(f);

  Assimp::Importer importer;
  const aiScene* read = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "3ds");
  ASSERT_NE(read, nullptr) << importer.GetErrorString();
  ASSERT_EQ(read->mNumMeshes, 1u);
  const aiMesh& mesh = *read->mMeshes[0];
  ASSERT_EQ(mesh.mNumFaces, m.faces.size());
  ASSERT_TRUE(mesh.HasTextureCoords(0));
  for (unsigned fi = 0; fi < mesh.mNumFaces; fi++) {
    const std::uint16_t corners[3] = {m.faces[fi].a, m.faces[fi].b, m.faces[fi].c};
    ASSERT_EQ(mesh.mFaces[fi].mNumIndices, 3u);
    for (int k = 0; k < 3; k++) {
      unsigned index = mesh.mFaces[fi].mIndices[k];
      vector expected = m.vertices[corners[k]];
      EXPECT_FLOAT_EQ(mesh.mVertices[index].x, expected.x) << "face " << fi << " corner " << k;
      EXPECT_FLOAT_EQ(mesh.mVertices[index].y, expected.z) << "face " << fi << " corner " << k;
      EXPECT_FLOAT_EQ(mesh.mVertices[index].z, expected.y) << "face " << fi << " corner " << k;
      EXPECT_FLOAT_EQ(mesh.mTextureCoords[0][index].x, m.mapping[corners[k]].first);
      EXPECT_FLOAT_EQ(mesh.mTextureCoords[0][index].y, m.mapping[corners[k]].second);
    }
  }
}

}  // namespace
