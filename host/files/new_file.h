// A file made for a name: under a unique temporary name beside it
// (NAME.XXXXXX.part, NAME shortened where the whole would be too long for the
// folder), created fresh (never through a link or a file that is there), and given
// the name only once it is whole, so that a failure or an interruption leaves the
// file that was there, or none (host/interruption.h removes it when a signal ends
// the process). The name "-" is standard output. Used by one thread at a time.
#pragma once

#include <filesystem>
#include <string>

#include "host/system/error.h"
#include "host/system/interruption.h"

namespace host {

class NewFile {
public:
    // How a name that leads to a device or a FIFO (/dev/null, /dev/stdout, a pipe)
    // is taken.
    enum class Streams {
        written,   // written to as it stands: a name the user gave
        replaced,  // replaced by a file like any other: a name in a folder of
                   // outputs, where a link may have been planted
    };

    // What becomes of a file that is there by the name already.
    enum class Existing {
        replaced,  // replaced once the new one is whole (-y, or a file of our own)
        refused,   // left alone: create fails, and so does a commit that would
                   // replace one made meanwhile
    };

    NewFile() = default;
    // What was not committed goes.
    ~NewFile() { discard(); }
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates the file for name; false with error (the name and the host's reason).
    // A folder is never replaced; a device or a FIFO is never refused.
    bool create(const std::filesystem::path& name, Streams streams, Error& error,
                Existing existing = Existing::replaced);
    // A working file beside name that never takes it: made as create makes its
    // file, gone with the object (or the signal that ends the process).
    bool create_scratch(const std::filesystem::path& name, Error& error);
    // Whether a file can be made beside name (its folder is there and takes one),
    // found by making one and removing it; false with the host's reason.
    static bool can_make(const std::filesystem::path& name, Error& error);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Written to as it stands (a device or a FIFO), not made beside its name.
    bool is_stream() const { return stream_; }
    // Standard output ("-"), a stream.
    bool is_standard_output() const { return stream_ && name_ == kStandardOutput; }
    // Whether it can be written out of order (a header filled in last).
    bool can_seek() const;
    const std::filesystem::path& name() const { return name_; }
    // Where it is being made (its name, for a stream), for a program that writes it
    // by name.
    const std::filesystem::path& path() const { return stream_ || named_ ? name_ : temporary_; }
    // Open under its name already (a stream, or after name_now).
    bool has_name() const { return fd_ >= 0 && named_; }

    // Gives it its name at once and keeps it open: from then on it is written in
    // place, for a file that must be there while it grows (a recording's).
    bool name_now(Error& error);
    // Closes it and gives it its name; false with error, and then it is gone.
    bool commit(Error& error);
    // Closes it and removes it, unless it has its name already.
    void discard();

    // What an interruption or a failure leaves, for a line after the program's
    // name: "x.gif is not made" and whether the x.gif that was there is kept.
    std::string not_made() const;

    // The name that stands for standard output.
    static constexpr const char* kStandardOutput = "-";
    // The reason given for an existing file that is refused.
    static constexpr const char* kExists = "it is there already (-y replaces it)";

private:
    bool make_beside(const std::filesystem::path& name, bool scratch, Error& error);
    bool close(Error& error);

    std::filesystem::path name_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool stream_ = false;
    bool named_ = false;
    bool replaces_ = false;  // a file was there by that name
    bool refuses_ = false;   // Existing::refused
    TemporaryNote note_;
};

}  // namespace host
