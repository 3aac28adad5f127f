// Shared scene routines: flat shades from a viewing axis, feature-edge selection for
// wireframes and the darken/lighten blend tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "anim/matrix.h"
#include "image/image.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "scenes/shared.h"
#include "support/fatal_test.h"
#include "support/mesh_fixtures.h"

namespace {

// An object whose faces carry the given normals and nothing else (shade_faces reads only those).
struct normals_object {
  explicit normals_object(const std::vector<vector>& normals) : o("shade", nullptr) {
    o.alloc_faces(static_cast<std::uint32_t>(normals.size()));
    for (std::uint32_t i = 0; i < normals.size(); ++i) o.faces[i]->normal = normals[i];
  }
  std::int32_t colour(int i) const { return o.faces[i]->colour; }
  object o;
};

class shared_test : public fatal_test {};

TEST_F(shared_test, ShadeFacesSpansBMinusAToBPlusAAndClamps) {
  const float s = std::sqrt(0.5f);
  // Along +z, 45 degrees off, side-on, facing away, a zero normal.
  normals_object faces({{0, 0, 1}, {s, 0, s}, {1, 0, 0}, {0, 0, -1}, {0, 0, 0}});
  struct shade_case {
    float a, b;
    std::int32_t expected[5];
  };
  const shade_case cases[] = {
      {18, 234, {252, 243, 234, 216, 234}},   // the hall's grey ramp
      {0, 100.4f, {100, 100, 100, 100, 100}}, // a = 0: b rounded everywhere
      {0, 99.6f, {100, 100, 100, 100, 100}},
      {200, 200, {255, 255, 200, 0, 200}},    // b + a and b - a beyond 0..255 clamp
      {0, -40, {0, 0, 0, 0, 0}},
      {0, 300, {255, 255, 255, 255, 255}},
      {-50, 100, {50, 75, 100, 150, 100}},    // a negative a reverses the ramp
  };
  for (const shade_case& c : cases) {
    shade_faces(faces.o, identity_matrix(), c.a, c.b);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(faces.colour(i), c.expected[i]) << "a " << c.a << " b " << c.b << " face " << i;
  }
}

TEST_F(shared_test, ShadeFacesUsesTheDirectionTheMatrixTurnsIntoTheViewingAxis) {
  // A scaled, rotated, translated view: the face whose normal the view turns into +z
  // is the brightest, its opposite the darkest, whatever the scale.
  matrix view = rotate_y(0.9f) * rotate_x(-0.4f) * scale(3, 3, 3) * translate(5, -2, 40);
  std::vector<vector> normals = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  normals_object faces(normals);
  shade_faces(faces.o, view, 100, 128);
  for (std::size_t i = 0; i < normals.size(); ++i) {
    vector seen = transform_direction(normals[i], view);
    double c = seen.z / length(seen);  // cosine to the viewing axis
    double expected = 128 + 100 * (2 / M_PI) * (M_PI / 2 - std::acos(c));
    EXPECT_NEAR(faces.colour(static_cast<int>(i)), expected, 1.0) << "normal " << i;
  }
}

// The plain formula with the library's acos: what every shade must equal exactly.
std::int32_t reference_shade(const vector& normal, float a, float b) {
  double c = dot(normal, vector{0, 0, 1});
  c = std::fmin(1.0, std::fmax(-1.0, c));
  double v = b + a * (2 / M_PI) * (M_PI / 2 - std::acos(c));
  return static_cast<std::int32_t>(std::fmin(255.0, std::fmax(0.0, std::round(v))));
}

TEST_F(shared_test, ShadeFacesMatchesThePlainFormulaAtEveryCosine) {
  // A dense sweep of cosines, plus for each ramp the cosines whose exact shade lies on
  // a half-way point (where a fast acos that is slightly off would round the other way).
  struct ramp {
    float a, b;
  };
  // The last two take the library's acos throughout; a NaN shade becomes 0.
  const ramp ramps[] = {{18, 234},   {32, 128},  {64, 192},           {100, 128}, {-50, 100},
                        {127.5f, 127.5f}, {3000, 128}, {std::nanf(""), 128}, {2e6f, 0}};
  for (const ramp& r : ramps) {
    std::vector<vector> normals = {{std::nanf(""), 0, std::nanf("")}};  // a NaN cosine counts as -1
    for (int i = 0; i <= 20000; ++i) {
      float c = -1 + static_cast<float>(i) / 10000;
      normals.push_back({std::sqrt(std::fmax(0.0f, 1 - c * c)), 0, c});
    }
    for (int k = -300; k <= 300; ++k) {
      double angle = M_PI / 2 - (k + 0.5 - r.b) / (r.a * (2 / M_PI));
      if (!(angle >= 0 && angle <= M_PI)) continue;
      float c = static_cast<float>(std::cos(angle));
      for (float d : {c, std::nextafter(c, -2.0f), std::nextafter(c, 2.0f)})
        normals.push_back({std::sqrt(std::fmax(0.0f, 1 - d * d)), 0, d});
    }
    normals_object faces(normals);
    shade_faces(faces.o, identity_matrix(), r.a, r.b);
    for (std::size_t i = 0; i < normals.size(); ++i)
      ASSERT_EQ(faces.colour(static_cast<int>(i)), reference_shade(normals[i], r.a, r.b))
          << "a " << r.a << " b " << r.b << " cosine " << normals[i].z;
  }
}

TEST_F(shared_test, ShadeFacesSurvivesNormalsJustLongerThanOne) {
  // acos of a cosine a rounding step above 1 has no value; the face must still get b + a.
  normals_object faces({{0, 0, 1.0000002f}, {0, 0, -1.0000002f}});
  shade_faces(faces.o, identity_matrix(), 18, 234);
  EXPECT_EQ(faces.colour(0), 252);
  EXPECT_EQ(faces.colour(1), 216);
}

TEST_F(shared_test, ShadeSceneShadesEveryObject) {
  scene s("shade");
  for (const char* name : {"one", "two"}) {
    object* o = s.add_object(name);
    o->alloc_faces(1);
    o->faces[0]->normal = {0, 0, 1};
  }
  shade_scene(s, identity_matrix(), 10, 20);
  EXPECT_EQ(s.objects[0]->faces[0]->colour, 30);
  EXPECT_EQ(s.objects[1]->faces[0]->colour, 30);
}

// Faces 0 and 1: a unit square split along A-C (coplanar, exactly equal normals).
// Face 2: a flap on edge B-C folded by `fold` radians. Faces 3 and 4: two degenerate
// (collinear) triangles sharing edge F-G, with zero plane normals.
void fill_feature_fixture(object& o, float fold) {
  const vector a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
  const vector e{1 + std::cos(fold), 0.5f, std::sin(fold)};
  const vector f{5, 0, 0}, g{6, 0, 0}, h{7, 0, 0}, i{8, 0, 0};
  fill_object(o, {a, b, c, d, e, f, g, h, i}, {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}, {5, 6, 7}, {5, 6, 8}});
  o.prepare();
}

TEST_F(shared_test, FeatureEdgesMarkBordersAndCreasesOnceByThreshold) {
  struct edge_case {
    float threshold;
    bool crease_marked;
  };
  const edge_case cases[] = {{0.0f, true}, {0.1f, true}, {0.29f, true}, {0.31f, false}, {1.0f, false}};
  for (const edge_case& c : cases) {
    object o("features", nullptr);
    fill_feature_fixture(o, 0.3f);
    mark_feature_edges(o, c.threshold);
    // Bit k is the edge from corner k to corner k + 1.
    EXPECT_EQ(o.faces[0]->edge_mask, 0b001 | (c.crease_marked ? 0b010 : 0)) << c.threshold;  // A-B border, B-C crease
    EXPECT_EQ(o.faces[1]->edge_mask, 0b110) << c.threshold;  // C-D, D-A borders; A-C flat
    EXPECT_EQ(o.faces[2]->edge_mask, 0b011) << c.threshold;  // B-E, E-C borders; C-B drawn by face 0
    EXPECT_EQ(o.faces[3]->edge_mask, 0b110) << c.threshold;  // F-G between zero normals: never
    EXPECT_EQ(o.faces[4]->edge_mask, 0b110) << c.threshold;
  }
}

TEST_F(shared_test, FeatureEdgesAtThresholdZeroDrawEachSharedEdgeOnce) {
  // On a closed torus every edge has a neighbour: at threshold 0 each edge between
  // differing normals is drawn by exactly one of its two faces, and no edge twice.
  object o("torus", nullptr);
  fill_torus(o, 12, 8, 10, 3);
  o.prepare();
  mark_feature_edges(o, 0);
  int drawn = 0;
  for (std::uint32_t i = 0; i < o.face_count; ++i) {
    face* f = o.faces[i];
    for (int k = 0; k < f->vertex_count; ++k) {
      face* g = f->neighbours[k];
      ASSERT_NE(g, nullptr);
      // The same edge seen from g.
      int back = -1;
      for (int m = 0; m < g->vertex_count; ++m)
        if (g->neighbours[m] == f) back = m;
      ASSERT_GE(back, 0);
      bool mine = f->edge_mask >> k & 1, theirs = g->edge_mask >> back & 1;
      bool differ = !(f->plane[0] == g->plane[0] && f->plane[1] == g->plane[1] && f->plane[2] == g->plane[2]);
      EXPECT_EQ(mine + theirs, differ ? 1 : 0) << "face " << i << " edge " << k;
      drawn += mine;
    }
  }
  EXPECT_GT(drawn, 0);
}

TEST_F(shared_test, BlendTableIsAlignedAndRowsFollowTheirFormula) {
  // A grey palette holds every shade exactly, so each row's nearest match is the shade itself.
  palette grey;
  for (int i = 0; i < 256; ++i) grey.set(i, i, i, i);
  const std::uint8_t* darken = make_blend_table(grey, blend_mode::darken);
  const std::uint8_t* lighten = make_blend_table(grey, blend_mode::lighten);
  for (const std::uint8_t* table : {darken, lighten}) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % 65536, 0u);
  EXPECT_NE(darken, lighten);
  for (int j = 0; j < 32; ++j)
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(darken[j * 256 + i], i * (32 - j) / 32) << "row " << j << " entry " << i;
      ASSERT_EQ(lighten[j * 256 + i], i * (32 - j) / 32 + 8 * j) << "row " << j << " entry " << i;
    }
  // Row 31: white darkens to 7, black lightens to 248.
  EXPECT_EQ(darken[31 * 256 + 255], 7);
  EXPECT_EQ(lighten[31 * 256 + 0], 248);
  for (int offset = 32 * 256; offset < 65536; ++offset) ASSERT_EQ(darken[offset], 0) << offset;
}

TEST_F(shared_test, BlendTableRowZeroMapsDuplicatesToTheirFirstEntry) {
  palette colours;
  for (int i = 0; i < 256; ++i) colours.set(i, (i * 7) & 255, 255 - i, i);  // all distinct
  colours.set(10, 20, 30, 3);
  colours.set(10, 20, 30, 9);    // 9 repeats 3
  colours.set(250, 0, 0, 200);
  colours.set(250, 0, 0, 100);   // 200 repeats the earlier 100
  const std::uint8_t* table = make_blend_table(colours, blend_mode::darken);
  for (int i = 0; i < 256; ++i) {
    int expected = i == 9 ? 3 : i == 200 ? 100 : i;
    EXPECT_EQ(table[i], expected) << "entry " << i;
  }
  // Row 31 keeps 1/32 of each colour: the palette's darkest matches.
  palette two;
  two.fill(255, 255, 255);
  two.set(0, 0, 0, 0);
  two.set(8, 8, 8, 1);
  const std::uint8_t* dark = make_blend_table(two, blend_mode::darken);
  EXPECT_EQ(dark[31 * 256 + 2], 1);  // white becomes (7, 7, 7), nearest (8, 8, 8)
  EXPECT_EQ(dark[31 * 256 + 0], 0);
}

}  // namespace
