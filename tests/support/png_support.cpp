/*
 * Decodes a PNG from memory with libpng into an Image, keeping the samples in the file's own
 * format. read() loads a file and hands it to decode(), which checks the signature before
 * decode_into() does the work. Failures to open or decode come back as text in the image's error
 * field.
 */
#include "tests/support/png_support.h"

#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace testpng {

namespace {

struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

extern "C" void on_read(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    // png_error() does not return: it jumps back to the setjmp in decode_into(), so the copy below
    // never passes the end.
    if (s->at + n > s->bytes->size()) png_error(png, "truncated");
    std::copy_n(s->bytes->data() + s->at, n, out);
    s->at += n;
}

bool decode_into(Source& source, Image& image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng errors in the calls below land here with a nonzero value. Fields filled before the
    // error keep their values.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, on_read);
    png_read_info(png, info);
    image.width = int(png_get_image_width(png, info));
    image.height = int(png_get_image_height(png, info));
    image.colour_type = png_get_color_type(png, info);
    image.bit_depth = png_get_bit_depth(png, info);
    png_colorp plte = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &plte, &entries) != 0) {
        for (int i = 0; i < entries; ++i) {
            image.palette.push_back(plte[i].red);
            image.palette.push_back(plte[i].green);
            image.palette.push_back(plte[i].blue);
        }
    }
    // No transforms are set, so small samples stay packed: five 4-bit pixels take a stride of 3
    // bytes.
    const size_t stride = png_get_rowbytes(png, info);
    image.pixels.resize(stride * size_t(image.height));
    std::vector<png_bytep> rows(size_t(image.height));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = image.pixels.data() + y * stride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

Image decode(const std::vector<uint8_t>& bytes) {
    Image image;
    Source source{&bytes, 0};
    // The length test comes first so that the comparison has 8 bytes to read. It consumes nothing;
    // libpng reads the signature again from offset 0.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        image.error = "not a PNG";
        return image;
    }
    if (!decode_into(source, image)) image.error = "libpng could not read it";
    return image;
}

Image read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Image image;
        image.error = "cannot open " + path.string();
        return image;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return decode(bytes);
}

}  // namespace testpng
