// Lengths a .3ds file claims but cannot back with bytes: a file size of 4 GB from the
// file layer, chunk lengths of 4 GB. The reader allocates for the bytes that arrive,
// never for what a length says. In the plain build this program's own operator new
// records the largest request made while a file loads (the sanitizers bring their own
// operator new, so there the files are only loaded).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "scene/chunks_3ds.h"
#include "scene/load_3ds.h"
#include "scene/scene.h"
#include "scene/write_3ds.h"
#include "support/fatal_test.h"
#include "support/memory_file_system.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRACKS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRACKS_ALLOCATIONS 0
#endif
#endif
#ifndef TRACKS_ALLOCATIONS
#define TRACKS_ALLOCATIONS 1
#endif

namespace {

// While watching: the largest single request, and requests above a gigabyte fail as an
// exhausted heap would (so a reader that trusts a claimed length meets the new-handler
// instead of taking the machine's memory).
bool watching = false;
std::size_t largest_request = 0;

}  // namespace

#if TRACKS_ALLOCATIONS
namespace {
constexpr std::size_t refused_above = std::size_t{1} << 30;
}  // namespace

// The replacements pair malloc with free; the compiler, seeing both inlined into this
// file's own new and delete expressions, would take them for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The library routes the other forms of new and delete through these.
void* operator new(std::size_t size) {
  if (watching && size > largest_request) largest_request = size;
  for (;;) {
    void* memory = watching && size > refused_above ? nullptr : std::malloc(size ? size : 1);
    if (memory) return memory;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { ::operator delete(memory); }
#endif

namespace {

namespace c3 = chunk_3ds;

void chunk(chunk_writer& w, std::uint16_t id, const std::function<void()>& body = [] {}) {
  w.begin(id);
  body();
  w.end();
}

// Sets the length field of every chunk whose header starts at one of `headers` to 4 GB - 1.
std::vector<std::uint8_t> claiming(std::vector<std::uint8_t> bytes, std::initializer_list<std::size_t> headers) {
  for (std::size_t at : headers)
    for (int i = 0; i < 4; ++i) bytes[at + 2 + i] = 0xFF;
  return bytes;
}

class allocation_claims_test : public fatal_test {
 protected:
  void SetUp() override { reset_string_pool_for_tests(); }
  void TearDown() override { reset_string_pool_for_tests(); }
};

TEST_F(allocation_claims_test, chunk_lengths_and_file_sizes_beyond_the_bytes_cost_no_memory) {
  // Each file ends in one chunk of the kind whose data is read whole (vertex, face and
  // mapping lists, key tracks), claiming 4 GB, inside chunks that claim 4 GB as well.
  auto mesh_file = [](const std::function<void(chunk_writer&)>& mesh_body) {
    chunk_writer w;
    chunk(w, c3::main, [&] {
      chunk(w, c3::editor, [&] {
        chunk(w, c3::named_object, [&] {
          w.string("a");
          chunk(w, c3::triangle_mesh, [&] { mesh_body(w); });
        });
      });
    });
    return w.bytes();
  };
  auto vertices = [](chunk_writer& w) {
    chunk(w, c3::vertex_list, [&] {
      w.u16(3);
      for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) w.f32(v);
    });
  };
  const std::size_t mesh_data = 6 + 6 + 6 + 2 + 6;  // main, editor, object headers, "a\0", mesh header
  const std::size_t after_vertices = mesh_data + 6 + 2 + 36;
  const std::vector<std::size_t> nesting = {0, 6, 12, 20};

  chunk_writer keyframes;
  chunk(keyframes, c3::main, [&] {
    chunk(keyframes, c3::keyframer, [&] {
      chunk(keyframes, c3::object_node, [&] {
        chunk(keyframes, c3::position_track, [&] {
          for (int i = 0; i < 10; ++i) keyframes.u8(0);
          keyframes.u32(0xFFFF);  // keys claimed
          keyframes.u32(0);
          keyframes.u16(0);
          for (float v : {1.f, 2.f, 3.f}) keyframes.f32(v);
        });
      });
    });
  });

  struct claim {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* outcome = "<no fatal error>";  // a face list that cannot hold its faces is refused
  };
  auto with_nesting = [&](std::vector<std::uint8_t> bytes, std::size_t last) {
    for (std::size_t at : nesting) bytes = claiming(bytes, {at});
    return claiming(bytes, {last});
  };
  const claim cases[] = {
      {"vertex list", with_nesting(mesh_file(vertices), mesh_data)},
      {"face list", with_nesting(mesh_file([&](chunk_writer& w) {
                                   vertices(w);
                                   chunk(w, c3::face_list, [&] {
                                     w.u16(0xFFFF);
                                     for (int v : {0, 1, 2, 0}) w.u16(static_cast<std::uint16_t>(v));
                                   });
                                 }),
                                 after_vertices),
       "Face list of object \"a\" in big.3ds is cut short: its count is 65535, its chunk holds 1"},
      {"mapping", with_nesting(mesh_file([&](chunk_writer& w) {
                                 vertices(w);
                                 chunk(w, c3::mapping, [&] {
                                   w.u16(0xFFFF);
                                   w.f32(0.5f);
                                   w.f32(0.5f);
                                 });
                               }),
                               after_vertices)},
      {"key track", claiming(keyframes.bytes(), {0, 6, 12, 18})},
  };
  for (const claim& c : cases) {
    SCOPED_TRACE(c.what);
    claiming_file_system files(0xFFFFFF00L);  // 4 GB and the bytes it holds
    files.add("big.3ds", c.bytes);
    scoped_file_system active(files);
    largest_request = 0;
    watching = true;
    std::unique_ptr<scene> loaded;
    const std::string outcome = fatal_message_of([&] { loaded.reset(load_3ds("big.3ds")); });
    watching = false;
    EXPECT_EQ(outcome, c.outcome);
    if (TRACKS_ALLOCATIONS) {
      EXPECT_LT(largest_request, std::size_t{1} << 20) << "bytes in the file: " << c.bytes.size();
    }
  }
}

}  // namespace
