// Standard output as the programs write it (std::cout): to the descriptor through a
// buffer of our own, which keeps the host's reason for the first write that failed
// (stdio keeps only that one did), so that a program can end with it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "host/files/write_all.h"

class StandardOutput final : public std::streambuf {
public:
    // std::cout writes through it while it lives.
    StandardOutput() : line_by_line_(::isatty(STDOUT_FILENO) != 0) {
        setp(buffer_, buffer_ + sizeof buffer_);
        previous_ = std::cout.rdbuf(this);
        installed() = this;
    }
    ~StandardOutput() override {
        sync();
        std::cout.rdbuf(previous_);
        installed() = nullptr;
    }
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    // Everything written so far to the descriptor: empty when it all went, else the
    // host's reason for the first write that failed.
    std::string problem() {
        sync();
        return error_ != 0 ? std::strerror(error_) : std::string();
    }
    // The one std::cout writes through, if any.
    static StandardOutput*& installed() {
        static StandardOutput* current = nullptr;
        return current;
    }

protected:
    int sync() override {
        const std::streamsize n = pptr() - pbase();
        if (n > 0 && error_ == 0 &&
            !host::write_all(STDOUT_FILENO, {reinterpret_cast<const uint8_t*>(pbase()), static_cast<std::size_t>(n)})) {
            error_ = errno;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return error_ == 0 ? 0 : -1;
    }
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
            if (line_by_line_ && c == '\n') sync();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) {
            if (pptr() == epptr() && sync() != 0) return i;
            *pptr() = text[i];
            pbump(1);
            // A terminal shows each line as it is finished, as stdio would.
            if (line_by_line_ && text[i] == '\n' && sync() != 0) return i + 1;
        }
        return n;
    }

private:
    char buffer_[8192];
    std::streambuf* previous_ = nullptr;
    bool line_by_line_ = false;
    int error_ = 0;  // errno of the first write that failed
};
