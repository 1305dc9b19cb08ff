/*
 * Writes an animation file frame by frame. Creation puts out a provisional header, each frame is
 * assembled in a temporary far block and written at the current file position, and finishing
 * appends a frame that leads from the last image back to the first. The caller's header block
 * carries the running size and frame count between calls, so the same block must be passed
 * throughout. The file's own copy is brought up to date only by the finishing step, which must
 * come last.
 */
#include "animwrite/writer.h"

#include "anim/blocks.h"
#include "anim/far_pointers.h"
#include "anim/files.h"
#include "anim/fli_format.h"
#include "anim/player.h"
#include "anim/screen.h"
#include "animwrite/byte_run.h"
#include "animwrite/colour_chunk.h"
#include "animwrite/line_delta.h"


int16_t anim_create(pc::FarPtr path, pc::FarPtr header, int16_t speed) {
    const uint16_t handle = file_create(path);
    // Handle 0 means failure, which leaves negative results free for error codes.
    if (handle == 0) return ANIM_ERR_CREATE;

    mem_clear_bytes(header, ANIM_HEADER_SIZE);
    AnimHeader h = anim_header_load(header);
    h.magic = ANIM_MAGIC;
    h.size = ANIM_HEADER_SIZE;
    h.width = SCREEN_WIDTH;
    h.height = SCREEN_HEIGHT;
    h.depth = 8;
    h.speed = speed;
    anim_header_store(header, h);

    if (file_write(handle, header, ANIM_HEADER_SIZE) < ANIM_HEADER_SIZE) {
        file_close(handle);
        return ANIM_ERR_WRITE;
    }
    // The file stays open and the caller owns the handle; finishing does not close it either.
    return static_cast<int16_t>(handle);
}

int16_t anim_write_next_frame(uint16_t handle, pc::FarPtr header, pc::FarPtr screen,
                              pc::FarPtr previous) {
    const uint16_t type =
        anim_header_load(header).frames == 0 ? FRAME_TYPE_FULL : FRAME_TYPE_DELTA;
    return anim_write_frame(handle, header, screen, previous, type, 1);
}

int16_t anim_write_frame(uint16_t handle, pc::FarPtr header, pc::FarPtr screen,
                         pc::FarPtr previous, uint16_t type, uint16_t counted) {
    const pc::FarPtr buffer = far_alloc(FRAME_BUFFER_SIZE);
    if (buffer.is_null()) return ANIM_ERR_NO_MEMORY;

    // These stay null without a previous screen. That suits a full frame, whose encoders never
    // read them; a delta frame reads both.
    pc::FarPtr previous_pixels, previous_colours;
    if (!previous.is_null()) {
        previous_pixels = screen_pixels(previous);
        previous_colours = screen_colour_map(previous);
    }
    const uint32_t size = frame_assemble(buffer, previous_pixels, previous_colours,
                                         screen_pixels(screen), screen_colour_map(screen), type);
    const int32_t written = file_write(handle, buffer, static_cast<int32_t>(size));
    const int16_t result = written < static_cast<int32_t>(size) ? ANIM_ERR_WRITE : ANIM_OK;
    far_free(buffer);

    // KEPT: a short write still counts (Writer.AFullDiskIsAWriteErrorNeverACrash).
    AnimHeader h = anim_header_load(header);
    // The ring frame passes counted as 0: its bytes enter the size, but it is not a frame of its
    // own.
    h.size += size;
    h.frames = static_cast<uint16_t>(h.frames + counted);
    anim_header_store(header, h);
    return result;
}

uint32_t frame_assemble(pc::FarPtr buffer, pc::FarPtr previous_pixels,
                        pc::FarPtr previous_colours, pc::FarPtr new_pixels,
                        pc::FarPtr new_colours, uint16_t type) {
    mem_clear_words(buffer, FRAME_HEADER_SIZE / 2);
    FrameHeader frame;  // all zero, as the buffer now is

    // Colours first; a chunk of only a header and an empty packet count is dropped.
    const pc::FarPtr colour_chunk = ptr_advance(buffer, FRAME_HEADER_SIZE);
    // Bodies are coded before their headers, because a chunk's size is known only once its encoder
    // returns.
    const pc::FarPtr colour_body = ptr_advance(colour_chunk, CHUNK_HEADER_SIZE);
    const pc::FarPtr colour_end =
        type == FRAME_TYPE_FULL
            ? colour_chunk_full(colour_body, new_colours)
            : colour_chunk_delta(previous_colours, new_colours, colour_body, COLOUR_MAP_ENTRIES);
    // Sizes come from linear addresses, since normalised pointers may differ in segment as well as
    // offset. A full map gives 772 bytes of body plus the chunk header.
    const uint32_t colour_size = ptr_linear(colour_end) - ptr_linear(colour_chunk);
    // When the colour chunk is dropped, the pixel chunk takes its place and no gap is left.
    pc::FarPtr pixel_chunk = colour_chunk;
    if (colour_size != 8) {
        chunk_header_store(colour_chunk, ChunkHeader{colour_size, FLI_COLOR});
        frame.chunks = 1;
        pixel_chunk = colour_end;
    }

    // Then the pixels, or a plain copy of them when the encoder gives up.
    const pc::FarPtr pixel_body = ptr_advance(pixel_chunk, CHUNK_HEADER_SIZE);
    // The full encoder ignores its first argument, so the new pixels merely fill the slot.
    pc::FarPtr pixel_end =
        type == FRAME_TYPE_DELTA
            ? lc_compress_screen(previous_pixels, new_pixels, pixel_body, SCREEN_WIDTH,
                                 SCREEN_HEIGHT)
            : brun_compress_screen(new_pixels, new_pixels, pixel_body, SCREEN_WIDTH,
                                   SCREEN_HEIGHT);
    uint32_t pixel_size;
    if (pixel_end.is_null()) {
        pixel_size = CHUNK_HEADER_SIZE + SCREEN_PIXELS;
        chunk_header_store(pixel_chunk, ChunkHeader{pixel_size, FLI_COPY});
        // The copy starts at the body again, over anything the encoder left there before giving
        // up.
        mem_copy_words(new_pixels, pixel_body, SCREEN_PIXELS / 2);
        pixel_end = ptr_advance(pixel_chunk, pixel_size);
    } else {
        pixel_size = ptr_linear(pixel_end) - ptr_linear(pixel_chunk);
        // The frame type doubles as the chunk type, so its constants must be valid chunk ids.
        chunk_header_store(pixel_chunk, ChunkHeader{pixel_size, type});
    }
    // If both chunks are dropped, the frame ends right behind its header: two identical images
    // still yield a frame, with 0 chunks.
    pc::FarPtr frame_end = pixel_chunk;
    if (pixel_size != 8) {
        ++frame.chunks;
        frame_end = pixel_end;
    }

    frame.magic = FRAME_MAGIC;
    frame.size = ptr_linear(frame_end) - ptr_linear(buffer);
    frame_header_store(buffer, frame);
    return frame.size;
}

int16_t anim_finish(uint16_t handle, pc::FarPtr header, pc::FarPtr last, pc::FarPtr work) {
    // The append position is saved because reading the first frame back moves the file position.
    const int32_t end = file_tell(handle);
    if (file_seek(handle, ANIM_HEADER_SIZE, 0) < 0) return ANIM_ERR_SEEK;
    // The first frame is decoded into work, overwriting that screen, and becomes the target of the
    // ring delta; last is what the delta starts from.
    const int16_t read = anim_read_frame(handle, work, 0);
    if (read < 0) return read;
    if (file_seek(handle, end, 0) < 0) return ANIM_ERR_SEEK;

    const int16_t ring = anim_write_frame(handle, header, work, last, FRAME_TYPE_DELTA, 0);
    if (ring < 0) return ring;

    if (file_seek(handle, 0, 0) < 0) return ANIM_ERR_SEEK;
    AnimHeader h = anim_header_load(header);
    // The flag is set only after the ring frame is written, so an earlier failure leaves the
    // header unfinished.
    h.flags = ANIM_FLAGS_FINISHED;
    anim_header_store(header, h);
    return file_write(handle, header, ANIM_HEADER_SIZE) < ANIM_HEADER_SIZE ? ANIM_ERR_WRITE
                                                                           : ANIM_OK;
}
