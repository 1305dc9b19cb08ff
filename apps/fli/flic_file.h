// The files the animation library refuses for their type or size (FLC, FLI of
// another size than 320x200), read by the FLIC reader instead, a frame at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "flic/flic.h"
#include "host/files/input_file.h"

namespace fli {

// Whether a file is one for the FLIC reader rather than the library: magic 0xAF12;
// or 0xAF11 whose header gives another size than 320x200 at depth 8 (or 0) and
// whose frames decode at that size (flic::frames_decode_at). Any other FLI is read
// as the library plays it, 320x200 at 8 bits, whatever its header says. bytes: the
// whole file (its header alone decides for all but that FLI).
bool for_flic_reader(std::span<const uint8_t> bytes);
// The same for a host file, read as far as it takes.
bool for_flic_reader(const std::string& file);
// How an FLI was read, for fli info, when its header's size or depth are not what
// the reading took; empty for a plain 320x200x8 FLI and for an FLC.
std::string reading_note(const flic::Header& header, bool by_flic_reader);

// A host file for the FLIC reader, read where the reader asks; standard input for
// "-", held in memory as far as read_flic_stream reads it. Null with the host's
// reason.
std::unique_ptr<flic::Source> flic_source(const std::string& file, std::string& error);
// A stream (standard input) as much as an FLI or FLC file on it holds: its header,
// then its frames as their headers size them, up to the size its header gives (or
// its frames' count, where that size is not set). What is clearly not one ends the
// reading there: a header without a FLIC magic, a frame without a frame's. False
// with the host's reason when a read fails.
bool read_flic_stream(int fd, std::vector<uint8_t>& bytes, std::string& error);
// The file to read for file: file itself, or for "-" standard input kept in kept
// (as far as an FLI or FLC file on it goes, read_flic_stream; anything else to its
// end). Empty, with the host's reason in error, when standard input cannot be kept.
std::string readable_input(const std::string& file, host::KeptInput& kept, std::string& error);

// The first bytes of a host file, up to n (fewer for a shorter file or one that
// cannot be read: the library says why).
std::vector<uint8_t> read_head(const std::string& file, size_t n);

// The adapter's palette after the mode set (the VGA BIOS's for 13h), 8 bits a
// component: what a file shows until its first colour chunk.
const std::array<uint8_t, 768>& adapter_palette();

// Opens a source with the adapter's palette; false with "FLC (AF12): why" in error.
bool open_flic(std::unique_ptr<flic::Source> source, flic::Reader& reader, std::string& error);
// flic_source and open_flic: false with the host's reason or the reader's.
bool open_flic(const std::string& file, flic::Reader& reader, std::string& error);

// A picture's shape on the screen, as a reduced ratio: width x dx by height x dy
// (FLC's aspect fields where set, else square pixels); 320x200 is shown at 4:3,
// as the VGA shows it.
struct Shape {
    int width = 0;
    int height = 0;
};
Shape display_shape(const flic::Header& header);

}  // namespace fli
