// sbplay --info: what a file holds, without playing it. A CMF's title, composer,
// remarks, tempo, channels, instruments, length and markers (the length and the
// markers from the driver's own sequencer run without sound on the file's image in
// DOS memory); a VOC's blocks with their rates and packings, its markers, repeats
// and length; a VGM's tags, clock, length and loop. As JSON
// (docs/schemas/sbplay-info.schema.json) or as text.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace sbplay {

// The description of the file at path (name: what it says it is of), on the machine
// in use; with "error" where it cannot be read.
nlohmann::ordered_json describe_file(const std::string& path, const std::string& name);

// The same as lines of text.
std::string describe_text(const nlohmann::ordered_json& description);

}  // namespace sbplay
