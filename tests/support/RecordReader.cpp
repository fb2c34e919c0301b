// The tool's records read for the shell tests, strictly as JSON:
//
//   record-reader count LOG         "RECORDS TORN": LOG's lines that are whole
//                                   JSON objects, and its other lines (a last
//                                   line without its line end among them)
//   record-reader field LINE NAME   the field NAME of the record LINE: a string
//                                   as its text, any other value as compact
//                                   JSON. Nothing, status 1, when LINE is no
//                                   JSON object or has no such field.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "cli/text/JsonText.h"
#include "tests/support/JsonReading.h"

namespace {

// `value` written again without white space, its strings as the tool writes
// every JSON string: what a test compares with, whatever escapes the line used.
std::string Compact(const JsonValue& value) {
    std::string out;
    switch (value.kind) {
    case JsonValue::Kind::String: return Json(value.text);
    case JsonValue::Kind::Array:
        for (const JsonValue& item : value.items) out += (out.empty() ? "" : ",") + Compact(item);
        return "[" + out + "]";
    case JsonValue::Kind::Object:
        for (const auto& [key, field] : value.fields)
            out += (out.empty() ? "" : ",") + Json(key) + ":" + Compact(field);
        return "{" + out + "}";
    default: return value.written;
    }
}

int Count(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "record-reader: cannot read %s\n", path);
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    int records = 0, torn = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        JsonValue record;
        if (end != std::string::npos && ReadJson(std::string_view(text).substr(at, end - at), record) &&
            record.kind == JsonValue::Kind::Object)
            ++records;
        else
            ++torn;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::printf("%d %d\n", records, torn);
    return 0;
}

int Field(const char* line, const char* name) {
    JsonValue record;
    if (!ReadJson(line, record) || record.kind != JsonValue::Kind::Object) {
        std::fprintf(stderr, "record-reader: no JSON object: %s\n", line);
        return 1;
    }
    const JsonValue* field = record.Field(name);
    if (field == nullptr) {
        std::fprintf(stderr, "record-reader: no field %s in %s\n", name, line);
        return 1;
    }
    const std::string shown = field->kind == JsonValue::Kind::String ? field->text : Compact(*field);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view verb = argc > 1 ? argv[1] : "";
    if (verb == "count" && argc == 3) return Count(argv[2]);
    if (verb == "field" && argc == 4) return Field(argv[2], argv[3]);
    std::fprintf(stderr, "usage: record-reader count LOG | record-reader field LINE NAME\n");
    return 2;
}
