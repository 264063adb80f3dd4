/*
 * Decodes PNG bytes with cairo into plain pixel buffers, keeps up to 16 of them in a process-wide
 * cache keyed by size and content hash, and hands out a fresh cairo surface over the cached pixels
 * on each call. A mutex guards only the cache; decoding runs outside it, so two threads may decode
 * the same file at once. Each surface holds a reference to its pixels through cairo user data, so
 * emptying the cache never frees pixels a surface still draws from.
 */
#include "decoded_images.hpp"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kx4800::platform::typeset::detail {
namespace {

struct Pixels {
  cairo_format_t format = CAIRO_FORMAT_ARGB32;
  int width = 0, height = 0, stride = 0;
  std::vector<unsigned char> data;  // never written after decoding
};

struct PngReader {
  std::span<const unsigned char> bytes;
  std::size_t offset = 0;
};

// Feeds cairo's PNG reader from the span; asking for more bytes than remain returns a read error,
// so truncated data fails the decode instead of reading past the span.
cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

// Returns null when cairo cannot decode the bytes; on success the pixels are copied out and
// cairo's surface is released.
std::shared_ptr<const Pixels> decode(std::span<const unsigned char> png) {
  PngReader reader{png};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_png, &reader);
  std::shared_ptr<Pixels> pixels;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    // Flushing is needed before reading the image data directly.
    cairo_surface_flush(surface);
    pixels = std::make_shared<Pixels>();
    pixels->format = cairo_image_surface_get_format(surface);
    pixels->width = cairo_image_surface_get_width(surface);
    pixels->height = cairo_image_surface_get_height(surface);
    pixels->stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Copies stride times height bytes, so row padding is kept and the stored stride still matches
    // the data.
    pixels->data.assign(data, data + static_cast<std::size_t>(pixels->stride) * pixels->height);
  }
  // Destroyed on both paths, including the error surface cairo returns on failure.
  cairo_surface_destroy(surface);
  return pixels;
}

// Files are told apart by size and content hash, never by address.
std::pair<std::size_t, std::uint64_t> key_of(std::span<const unsigned char> bytes) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
  // The size is part of the key, so two files of different lengths with the same hash still get
  // separate entries.
  return {bytes.size(), hash};
}

// Only the address of this key matters to cairo; it names the user data slot holding the pixels.
const cairo_user_data_key_t pixels_key{};

}  // namespace

std::shared_ptr<cairo_surface_t> png_surface(std::span<const unsigned char> png) {
  static std::mutex mutex;
  static std::map<std::pair<std::size_t, std::uint64_t>, std::shared_ptr<const Pixels>> cache;
  constexpr std::size_t cache_limit = 16;

  const auto key = key_of(png);
  std::shared_ptr<const Pixels> pixels;
  {
    std::lock_guard lock(mutex);
    // The lock is held only for the lookup; the pixels pointer taken here stays valid even if
    // another thread clears the cache.
    if (auto it = cache.find(key); it != cache.end()) pixels = it->second;
  }
  if (!pixels) {
    // A failed decode is not cached, so the same bad bytes are decoded again on every call.
    pixels = decode(png);
    if (!pixels) return nullptr;
    std::lock_guard lock(mutex);
    // When the cache is full it is emptied entirely rather than evicting one entry.
    if (cache.size() >= cache_limit) cache.clear();
    // If another thread stored the same key meanwhile, emplace keeps that entry and this call
    // still uses its own copy.
    cache.emplace(key, pixels);
  }
  // Cairo only reads a source surface's pixels; the surface keeps them alive.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(const_cast<unsigned char*>(pixels->data.data()),
                                          CAIRO_FORMAT_ARGB32, pixels->width, pixels->height, pixels->stride);
  // The heap-held shared_ptr is deleted by cairo when the surface is destroyed, which is what
  // keeps the pixels alive for the surface's lifetime.
  cairo_surface_set_user_data(surface, &pixels_key, new std::shared_ptr<const Pixels>(pixels),
                              [](void* data) { delete static_cast<std::shared_ptr<const Pixels>*>(data); });
  return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

}  // namespace kx4800::platform::typeset::detail
