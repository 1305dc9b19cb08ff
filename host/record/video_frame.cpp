/*
 * Scales an RGB picture to one 640 x 480 frame in blocks of 2 x 2 output pixels: each pixel gets
 * its own luma, and the four of a block share one pair of chroma bytes.
 */
#include "host/record/video_frame.h"

namespace host {

void picture_to_frame(const RgbImage& picture, std::vector<uint8_t>& frame) {
    constexpr int w = kVideoWidth;
    constexpr int h = kVideoHeight;
    frame.resize(kVideoFrameBytes);
    uint8_t* luma = frame.data();
    uint8_t* cb = luma + w * h;
    uint8_t* cr = cb + (w / 2) * (h / 2);
    for (int y = 0; y < h; y += 2) {
        // Rounding down keeps the source row inside the picture: with 200 rows, output row 479
        // reads 479 x 200 / 480 = 199.
        const int sy[2] = {y * picture.height / h, (y + 1) * picture.height / h};
        for (int x = 0; x < w; x += 2) {
            const int sx[2] = {x * picture.width / w, (x + 1) * picture.width / w};
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = picture.at(sx[dx], sy[dy]);
                    // White gives (220 x 255 + 128) >> 8 = 219, plus 16 is 235; black gives 16.
                    luma[(y + dy) * w + x + dx] =
                        static_cast<uint8_t>(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            }
            // The four pixels' mean colour, with the rounding of a division by 4.
            r = (r + 2) / 4;
            g = (g + 2) / 4;
            b = (b + 2) / 4;
            const int at = (y / 2) * (w / 2) + x / 2;
            cb[at] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            cr[at] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
}

}  // namespace host
