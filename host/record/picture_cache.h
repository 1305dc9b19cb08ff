// A picture the recorder took, with what makes it the same as another (its key:
// the mode and everything it is drawn from), and a cache of what was made from the
// last few pictures by that key, so that a run switching between the same few
// screens thousands of times compresses and converts each of them once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "pc/core/display_snapshot.h"

namespace host {

struct Picture {
    pc::DisplaySnapshot snapshot;
    std::vector<uint8_t> key;
};

// Used by one thread.
template <class Value>
class PictureCache {
public:
    explicit PictureCache(std::size_t most) : most_(most) {}

    // What was made from a picture with this key, if it is still held.
    const Value* find(const std::vector<uint8_t>& key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == key) {
                entries_.splice(entries_.begin(), entries_, it);
                return &entries_.front().second;
            }
        }
        return nullptr;
    }
    const Value& put(const std::vector<uint8_t>& key, Value value) {
        entries_.emplace_front(key, std::move(value));
        if (entries_.size() > most_) entries_.pop_back();
        return entries_.front().second;
    }

private:
    std::size_t most_;
    std::list<std::pair<std::vector<uint8_t>, Value>> entries_;
};

}  // namespace host
