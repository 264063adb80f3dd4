// Build tool: packs the rasterised logo symbol into the program's icon set.
//   kx4800_pack_icons <icon-dir> <window-icon.rgba> <32.png> <128.png> <256.png>
// writes <icon-dir>/32x32.png, 128x128.png, 128x128@2x.png, icon.icns and
// icon.ico, and the 32x32 image as raw RGBA (the window icon).
#include <png.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The PNG bytes stay undecoded so every output format can copy them verbatim, and size is the side
// length already checked against the header.
struct Image {
  Bytes png;
  std::uint32_t size;  // width and height
};

// Reports the error on standard error and exits with status 1, so callers never continue past a
// failure.
[[noreturn]] void fail(const std::string& message) {
  fmt::print(stderr, "kx4800_pack_icons: {}\n", message);
  std::exit(1);
}

// Reads the whole file. An unopenable file ends the program, and an empty file yields an empty
// vector.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(fmt::format("cannot read {}", path.string()));
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Checked after writing, so a failed open, which leaves the stream bad, also ends the program.
  if (!out) fail(fmt::format("cannot write {}", path.string()));
}

std::uint32_t big_endian_at(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// A square PNG of the expected size (read from its header).
Image load_png(const std::filesystem::path& path, std::uint32_t size) {
  Bytes png = read_file(path);
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Twenty-four bytes hold the 8-byte signature plus the first chunk's length, type, width and
  // height, so the reads at offsets 16 and 20 stay in bounds.
  if (png.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()))
    fail(fmt::format("{} is not a PNG file", path.string()));
  const auto width = big_endian_at(png, 16), height = big_endian_at(png, 20);
  if (width != size || height != size)
    fail(fmt::format("{} is {}x{}, expected {}x{}", path.string(), width, height, size, size));
  return {std::move(png), size};
}

Bytes decode_rgba(const Image& image) {
  png_image decoder{};
  decoder.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&decoder, image.png.data(), image.png.size()))
    fail(fmt::format("cannot decode the {0}x{0} image: {1}", image.size, decoder.message));
  // The format must be set before PNG_IMAGE_SIZE, because the buffer is sized from it as width
  // times height times 4, which is 4096 bytes for 32x32.
  decoder.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(decoder));
  // A row stride of 0 tells libpng the rows are tightly packed.
  if (!png_image_finish_read(&decoder, nullptr, rgba.data(), 0, nullptr))
    fail(fmt::format("cannot decode the {0}x{0} image: {1}", image.size, decoder.message));
  return rgba;
}

void put_big_endian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_little_endian(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Apple icon image: typed entries that each hold a PNG.
Bytes icns(const Image& small, const Image& medium, const Image& large) {
  // The 256 image is stored under two type codes.
  const std::pair<const char*, const Image*> entries[] = {
      {"icp5", &small}, {"ic07", &medium}, {"ic08", &large}, {"ic13", &large}};
  Bytes body;
  for (const auto& [type, image] : entries) {
    body.insert(body.end(), type, type + 4);
    // Each entry's length counts its own 4-byte type and 4-byte length as well as the PNG.
    put_big_endian(body, static_cast<std::uint32_t>(8 + image->png.size()));
    body.insert(body.end(), image->png.begin(), image->png.end());
  }
  Bytes out{'i', 'c', 'n', 's'};
  // The file length includes its own 8-byte header, so a 1000-byte body gives 1008.
  put_big_endian(out, static_cast<std::uint32_t>(8 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Windows icon: a directory of PNG-compressed images (256 is written as 0).
Bytes ico(const std::vector<const Image*>& images) {
  Bytes out;
  put_little_endian(out, 0, 2);  // reserved
  put_little_endian(out, 1, 2);  // icon
  put_little_endian(out, static_cast<std::uint32_t>(images.size()), 2);
  // The first image's data follows the 6-byte header and one 16-byte directory entry per image, so
  // three images give 6 + 48 = 54.
  auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const Image* image : images) {
    // A side is stored in one byte, so 256 is written as 0, while 32 and 128 are written as they
    // are.
    const auto side = static_cast<std::uint8_t>(image->size >= 256 ? 0 : image->size);
    out.insert(out.end(), {side, side, 0, 0});  // width, height, palette size, reserved
    put_little_endian(out, 1, 2);               // colour planes
    put_little_endian(out, 32, 2);              // bits per pixel
    put_little_endian(out, static_cast<std::uint32_t>(image->png.size()), 4);
    put_little_endian(out, offset, 4);
    // Each following offset adds the previous PNG's size, which matches the order in which the
    // data is appended below.
    offset += static_cast<std::uint32_t>(image->png.size());
  }
  for (const Image* image : images) out.insert(out.end(), image->png.begin(), image->png.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) fail("usage: kx4800_pack_icons <icon-dir> <window-icon.rgba> <32.png> <128.png> <256.png>");
  const std::filesystem::path dir = argv[1];
  // All inputs are loaded and checked before the directory is created or anything is written.
  const Image small = load_png(argv[3], 32), medium = load_png(argv[4], 128), large = load_png(argv[5], 256);

  std::filesystem::create_directories(dir);
  write_file(dir / "32x32.png", small.png);
  write_file(dir / "128x128.png", medium.png);
  write_file(dir / "128x128@2x.png", large.png);
  write_file(dir / "icon.icns", icns(small, medium, large));
  write_file(dir / "icon.ico", ico({&small, &medium, &large}));
  // The window icon is the 32x32 image as bare RGBA pixels with no header.
  write_file(argv[2], decode_rgba(small));
  return 0;
}
