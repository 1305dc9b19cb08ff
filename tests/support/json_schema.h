// A JSON document held against a JSON Schema (draft 7) of our own, for the tests of
// the programs' --json output: the keywords those schemas use (type, enum,
// properties, required, additionalProperties false, items, minimum, maximum,
// anyOf, $ref to #/definitions/NAME). What does not hold is said with its place
// in the document ("/0/frames/3/size: ...").
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace test_support {

// Every way document fails schema; empty when it holds.
std::vector<std::string> schema_failures(const nlohmann::json& schema, const nlohmann::json& document);

// The schema in a file of docs/schemas/.
nlohmann::json schema_file(const std::string& name);

}  // namespace test_support
