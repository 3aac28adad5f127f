// Chunk ids of the .3ds format shared by the reader (load_3ds.cpp) and the writer
// (write_3ds.cpp). A chunk is a u16 id, a u32 length counting its own 6 header bytes,
// then its data and subchunks; all numbers little-endian, floats IEEE single.
// The file stores z up; the engine is y up, so both sides exchange y and z.
#pragma once

#include <cstdint>

namespace chunk_3ds {

constexpr std::uint16_t version = 0x0002;         // u32 file format version (skipped)
constexpr std::uint16_t main = 0x4D4D;            // the whole file
constexpr std::uint16_t editor = 0x3D3D;          // 3D editor data
constexpr std::uint16_t mesh_version = 0x3D3E;    // u32 (skipped)
constexpr std::uint16_t named_object = 0x4000;    // name, then one of the three below
constexpr std::uint16_t triangle_mesh = 0x4100;
constexpr std::uint16_t vertex_list = 0x4110;     // u16 n; n × (x, y, z)
constexpr std::uint16_t face_list = 0x4120;       // u16 n; n × (a, b, c, flags); then material subchunks
constexpr std::uint16_t face_material = 0x4130;   // (skipped)
constexpr std::uint16_t mapping = 0x4140;         // u16 n; n × (U, V)
constexpr std::uint16_t local_axes = 0x4160;      // 4 rows (X, Y, Z, origin) of 3 floats
constexpr std::uint16_t light = 0x4600;           // position x, y, z; then subchunks
constexpr std::uint16_t camera = 0x4700;          // position, target, bank (degrees), lens
constexpr std::uint16_t colour_f32 = 0x0010;      // three floats (skipped)

constexpr std::uint16_t keyframer = 0xB000;
constexpr std::uint16_t object_node = 0xB002;       // track of kind 1
constexpr std::uint16_t camera_node = 0xB003;       // kind 2
constexpr std::uint16_t target_node = 0xB004;       // kind 3
constexpr std::uint16_t light_node = 0xB005;        // kind 4
constexpr std::uint16_t light_target_node = 0xB006; // kind 5
constexpr std::uint16_t spotlight_node = 0xB007;    // kind 6
constexpr std::uint16_t keyframer_header = 0xB00A;  // (skipped)
constexpr std::uint16_t node_header = 0xB010;       // name, u16 flags, u16 flags, u16 parent
constexpr std::uint16_t pivot = 0xB013;             // x, y, z
constexpr std::uint16_t position_track = 0xB020;
constexpr std::uint16_t rotation_track = 0xB021;
constexpr std::uint16_t scale_track = 0xB022;
constexpr std::uint16_t roll_track = 0xB024;
constexpr std::uint16_t node_id = 0xB030;           // (skipped)

// Track kind of a node chunk (object_node .. spotlight_node).
constexpr int track_kind_of(std::uint16_t node_chunk) { return node_chunk - object_node + 1; }

constexpr int header_bytes = 6;

// Track header: u16 flags, 8 reserved bytes, u32 key count (the low 16 bits are used).
constexpr int track_header_bytes = 14;
// Key header: u32 frame (the low 16 bits, signed), u16 spline flags, then one float for
// every flag bit set, in bit order 0 to 15. Bits 5..15 carry floats that are dropped.
constexpr int key_header_bytes = 6;
constexpr std::uint16_t spline_tension = 0x0001;
constexpr std::uint16_t spline_continuity = 0x0002;
constexpr std::uint16_t spline_bias = 0x0004;
constexpr std::uint16_t spline_ease_to = 0x0008;
constexpr std::uint16_t spline_ease_from = 0x0010;

}  // namespace chunk_3ds
