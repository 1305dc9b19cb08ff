// What the programs check of a file before they read it: a FIFO would block the
// first read for ever, a device (/dev/zero) never ends, a folder is no file. The
// same check in every tool, said the same way.
#pragma once

#include <string>

namespace host {

// Why path cannot be read as a file ("it is a FIFO, not a file", the host's reason
// for one that is not there or cannot be opened); empty when it can.
std::string unreadable_file(const std::string& path);

}  // namespace host
