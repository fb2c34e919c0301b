#pragma once
// Reading back what the tool writes as JSON (its records, its port list),
// strictly: a line cut short or two lines run together are no JSON, whatever
// they happen to begin with.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::string written;                                    // as it stands in the text read
    std::string text;                                       // a string's text, its escapes decoded (UTF-8)
    std::vector<JsonValue> items;                           // an array's
    std::vector<std::pair<std::string, JsonValue>> fields;  // an object's, in order

    // The field `name` of an object (the last, were it there twice); null
    // when there is none.
    const JsonValue* Field(std::string_view name) const;
};

// The one JSON value (RFC 8259) that `text` holds, with white space around
// it at most; false when `text` holds anything else.
bool ReadJson(std::string_view text, JsonValue& value);
