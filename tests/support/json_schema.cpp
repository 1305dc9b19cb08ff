/*
 * Walks a schema and a JSON value together and collects a line of text for each mismatch, with the
 * path to where it was found. check() calls itself for references, alternatives, properties and
 * array items, adding to one shared list so that a single pass reports many failures. A mismatch
 * in the document is recorded, while a type name or reference form outside the supported set
 * throws when it is reached.
 */
#include "tests/support/json_schema.h"

#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

using Json = nlohmann::json;

bool has_type(const Json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    // The JSON library goes by how a number is stored, so 3 is an integer but 3.0 is not; "number"
    // takes both.
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    throw std::invalid_argument("a type the schemas do not use: " + type);
}

void check(const Json& root, const Json& schema, const Json& value, const std::string& at,
           std::vector<std::string>& failures) {
    const auto fail = [&](const std::string& why) { failures.push_back((at.empty() ? "/" : at) + ": " + why); };
    if (schema.contains("$ref")) {
        const std::string ref = schema["$ref"];
        const std::string prefix = "#/definitions/";
        if (ref.rfind(prefix, 0) != 0) throw std::invalid_argument("a $ref the schemas do not use: " + ref);
        // The path stays the same, as a reference leads to another schema for the same value.
        // Keywords beside $ref are not looked at.
        check(root, root.at("definitions").at(ref.substr(prefix.size())), value, at, failures);
        return;
    }
    if (schema.contains("anyOf")) {
        std::vector<std::string> closest;
        for (const Json& option : schema["anyOf"]) {
            std::vector<std::string> these;
            check(root, option, value, at, these);
            if (these.empty()) return;
            // An option that matches has already returned, so an empty closest means that none has
            // been kept yet. With options failing 3, 1 and 1 times, the second is kept.
            if (closest.empty() || these.size() < closest.size()) closest = these;
        }
        fail("matches none of anyOf; the closest fails on " + std::to_string(closest.size()) + ":");
        failures.insert(failures.end(), closest.begin(), closest.end());
        return;
    }
    if (schema.contains("type")) {
        const Json& type = schema["type"];
        bool matched = false;
        for (const Json& t : type.is_array() ? type : Json::array({type})) matched = matched || has_type(value, t);
        // Stopping here leaves one failure for a wrong type instead of more from the keywords
        // below.
        if (!matched) return fail("is " + value.dump() + ", not of type " + type.dump());
    }
    if (schema.contains("enum")) {
        bool found = false;
        for (const Json& v : schema["enum"]) found = found || v == value;
        if (!found) fail(value.dump() + " is none of " + schema["enum"].dump());
    }
    if (value.is_number()) {
        if (schema.contains("minimum") && value.get<double>() < schema["minimum"].get<double>()) {
            fail(value.dump() + " is below the minimum " + schema["minimum"].dump());
        }
        if (schema.contains("maximum") && value.get<double>() > schema["maximum"].get<double>()) {
            fail(value.dump() + " is above the maximum " + schema["maximum"].dump());
        }
    }
    if (value.is_object()) {
        // Missing names are looked for in the schema's list and unexpected ones in the value's own
        // members, so both loops are needed.
        for (const Json& name : schema.value("required", Json::array())) {
            if (!value.contains(name.get<std::string>())) fail("has no " + name.get<std::string>());
        }
        const Json properties = schema.value("properties", Json::object());
        for (const auto& [name, v] : value.items()) {
            if (properties.contains(name)) {
                check(root, properties[name], v, at + "/" + name, failures);
            } else if (schema.value("additionalProperties", true) == false) {
                fail("has " + name + ", which the schema does not name");
            }
        }
    }
    if (value.is_array() && schema.contains("items")) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            check(root, schema["items"], value[i], at + "/" + std::to_string(i), failures);
        }
    }
}

}  // namespace

std::vector<std::string> schema_failures(const Json& schema, const Json& document) {
    std::vector<std::string> failures;
    // The schema goes in twice: the first stays the whole document at every depth, so that
    // definitions can be found from nested schemas.
    check(schema, schema, document, "", failures);
    return failures;
}

Json schema_file(const std::string& name) {
    std::ifstream in(std::string(KOLBRAND_SCHEMA_DIR) + "/" + name);
    // A missing file throws here and malformed JSON throws from the parser, so neither yields an
    // empty schema that would accept everything.
    if (!in) throw std::runtime_error("no schema " + name);
    return Json::parse(in);
}

}  // namespace test_support
