#include "image/gif_writer.h"

#include <cstring>
#include <memory>

#include "core/fatal.h"
#include "image/gif.h"
#include "image/picture_file.h"

namespace {

void put_u16le(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Packs codes least significant bit first into 255-byte data sub-blocks.
class code_writer {
 public:
  explicit code_writer(std::vector<std::uint8_t>& out) : out_(out) {}

  void put(int code, int size) {
    bits_ |= static_cast<std::uint32_t>(code) << bit_count_;
    bit_count_ += size;
    while (bit_count_ >= 8) {
      byte(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      bit_count_ -= 8;
    }
  }

  // Flushes the last partial byte and block, then the zero-length terminator.
  void finish() {
    if (bit_count_ > 0) byte(static_cast<std::uint8_t>(bits_));
    if (block_length_ > 0) flush_block();
    out_.push_back(0);
  }

 private:
  void byte(std::uint8_t value) {
    block_[block_length_++] = value;
    if (block_length_ == gif_max_sub_block) flush_block();
  }
  void flush_block() {
    out_.push_back(static_cast<std::uint8_t>(block_length_));
    out_.insert(out_.end(), block_, block_ + block_length_);
    block_length_ = 0;
  }

  std::vector<std::uint8_t>& out_;
  std::uint32_t bits_ = 0;
  int bit_count_ = 0;
  std::uint8_t block_[gif_max_sub_block];
  int block_length_ = 0;
};

// String table of the encoder: (prefix code, next byte) -> code, open addressing.
class string_table {
 public:
  static constexpr int slots = 8192;  // twice the code count keeps probes short

  void clear() { std::memset(keys_, 0xFF, sizeof keys_); }

  // The slot for key: either holding it or the empty one where it belongs.
  int find(std::uint32_t key) const {
    int slot = static_cast<int>((key * 2654435761u) >> 19) & (slots - 1);
    while (keys_[slot] != empty && keys_[slot] != key) slot = (slot + 1) & (slots - 1);
    return slot;
  }
  bool holds(int slot) const { return keys_[slot] != empty; }
  int code(int slot) const { return codes_[slot]; }
  void insert(int slot, std::uint32_t key, int code) {
    keys_[slot] = key;
    codes_[slot] = static_cast<std::uint16_t>(code);
  }

 private:
  static constexpr std::uint32_t empty = 0xFFFFFFFFu;
  std::uint32_t keys_[slots];
  std::uint16_t codes_[slots];
};

void encode_pixels(const image8& picture, std::vector<std::uint8_t>& out) {
  constexpr int min_code_size = 8;
  constexpr int clear_code = 1 << min_code_size;
  constexpr int end_code = clear_code + 1;
  constexpr int first_free = clear_code + 2;
  out.push_back(min_code_size);

  code_writer codes(out);
  auto table = std::make_unique<string_table>();
  int code_size = 0, mask = 0;
  int encoder_free = 0;  // next code the encoder will define
  int decoder_free = 0;  // next code the decoder will define: one code behind the encoder
  bool after_clear = true;

  // Sends a clear code and starts a fresh table.
  auto clear = [&] {
    codes.put(clear_code, code_size == 0 ? min_code_size + 1 : code_size);
    table->clear();
    code_size = min_code_size + 1;
    mask = (1 << code_size) - 1;
    encoder_free = decoder_free = first_free;
    after_clear = true;
  };
  // Sends a code, then follows the decoder's rule for growing the code size: it defines
  // an entry for every code but the first after a clear.
  auto emit = [&](int code) {
    codes.put(code, code_size);
    if (!after_clear && decoder_free < gif_max_codes) {
      ++decoder_free;
      if (code_size < gif_max_code_bits && decoder_free > mask) {
        ++code_size;
        mask = 2 * mask + 1;
      }
    }
    after_clear = false;
  };

  clear();
  const long long count = static_cast<long long>(picture.width) * picture.height;
  if (count > 0) {
    int current = picture.data[0];
    long long index = 1;
    for (int y = 0; y < picture.height; ++y) {
      const std::uint8_t* row = picture.data + static_cast<std::ptrdiff_t>(y) * picture.stride;
      for (int x = y == 0 ? 1 : 0; x < picture.width; ++x, ++index) {
        const std::uint32_t key = static_cast<std::uint32_t>(current) << 8 | row[x];
        const int slot = table->find(key);
        if (table->holds(slot)) {
          current = table->code(slot);
          continue;
        }
        emit(current);
        if (encoder_free < gif_max_codes) {
          table->insert(slot, key, encoder_free++);
        } else {
          clear();  // all 4,096 codes defined: start over
        }
        current = row[x];
      }
    }
    emit(current);
  }
  codes.put(end_code, code_size);
  codes.finish();
}

}  // namespace

std::vector<std::uint8_t> encode_gif(const image8& picture) {
  if (picture.width < 0 || picture.height < 0 || picture.width > 32767 || picture.height > 32767)
    fatal_error("Picture too large for GIF: %dx%d", picture.width, picture.height);
  std::vector<std::uint8_t> out;
  out.reserve(gif_screen_descriptor_bytes + 768 + static_cast<std::size_t>(picture.width) * picture.height / 2 + 64);
  out.insert(out.end(), gif_signature_87a, gif_signature_87a + gif_signature_bytes);
  put_u16le(out, picture.width);
  put_u16le(out, picture.height);
  out.push_back(gif_flag_global_table | 7 << 4 | gif_table_size_256);  // 8-bit colour resolution
  out.push_back(0);                                                      // background colour
  out.push_back(0);                                                      // aspect ratio
  out.insert(out.end(), picture.palette.colors, picture.palette.colors + 768);
  out.push_back(gif_image_separator);
  put_u16le(out, 0);
  put_u16le(out, 0);
  put_u16le(out, picture.width);
  put_u16le(out, picture.height);
  out.push_back(0);  // no local table, not interlaced
  encode_pixels(picture, out);
  out.push_back(gif_trailer);
  return out;
}

void write_gif(const image8& picture, const std::string& path) { write_picture_file(path, encode_gif(picture)); }
