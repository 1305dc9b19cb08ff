// A block of zeroed elements from calloc: a large one comes as fresh pages from the
// system, zero already, so a page costs nothing until it is used. A machine's
// megabyte of memory and its table of 65,536 ports are mostly never touched.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace pc {

struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Zeroed = std::unique_ptr<T[], FreeBlock>;

// T must be a type whose zero bytes are its zero value (integers, pointers).
template <class T>
Zeroed<T> make_zeroed(std::size_t count) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    void* block = std::calloc(count, sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return Zeroed<T>(static_cast<T*>(block));
}

}  // namespace pc
