#include "tests/support/JsonReading.h"

#include <cstdint>

#include "platform/PrintableText.h"

const JsonValue* JsonValue::Field(std::string_view name) const {
    const JsonValue* found = nullptr;
    for (const auto& [key, value] : fields)
        if (key == name) found = &value;
    return found;
}

namespace {

// Deeper than any record; a torn line of brackets ends here, not in the stack.
constexpr int kDeepest = 64;

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool Whole(JsonValue& value) {
        SkipSpace();
        if (!Value(value, 0)) return false;
        SkipSpace();
        return at_ == text_.size();
    }

private:
    bool Value(JsonValue& value, int depth) {
        if (depth > kDeepest || at_ == text_.size()) return false;
        const size_t begin = at_;
        bool read = false;
        switch (text_[at_]) {
        case '{':
            value.kind = JsonValue::Kind::Object;
            read = Object(value, depth);
            break;
        case '[':
            value.kind = JsonValue::Kind::Array;
            read = Array(value, depth);
            break;
        case '"':
            value.kind = JsonValue::Kind::String;
            read = String(value.text);
            break;
        case 't':
            value.kind = JsonValue::Kind::Boolean;
            read = Word("true");
            break;
        case 'f':
            value.kind = JsonValue::Kind::Boolean;
            read = Word("false");
            break;
        case 'n':
            value.kind = JsonValue::Kind::Null;
            read = Word("null");
            break;
        default:
            value.kind = JsonValue::Kind::Number;
            read = Number();
            break;
        }
        if (read) value.written = std::string(text_.substr(begin, at_ - begin));
        return read;
    }

    bool Object(JsonValue& value, int depth) {
        ++at_;
        SkipSpace();
        if (Take('}')) return true;
        do {
            SkipSpace();
            std::string key;
            JsonValue field;
            if (!String(key)) return false;
            SkipSpace();
            if (!Take(':')) return false;
            SkipSpace();
            if (!Value(field, depth + 1)) return false;
            value.fields.emplace_back(std::move(key), std::move(field));
            SkipSpace();
        } while (Take(','));
        return Take('}');
    }

    bool Array(JsonValue& value, int depth) {
        ++at_;
        SkipSpace();
        if (Take(']')) return true;
        do {
            SkipSpace();
            JsonValue item;
            if (!Value(item, depth + 1)) return false;
            value.items.push_back(std::move(item));
            SkipSpace();
        } while (Take(','));
        return Take(']');
    }

    bool String(std::string& decoded) {
        if (!Take('"')) return false;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!Escape(decoded)) return false;
                continue;
            }
            const size_t length = Utf8SequenceLength(text_, at_);
            if (length == 0) return false;
            decoded.append(text_, at_, length);
            at_ += length;
        }
        return false;
    }

    bool Escape(std::string& decoded) {
        if (++at_ == text_.size()) return false;
        const char c = text_[at_++];
        switch (c) {
        case '"':
        case '\\':
        case '/': decoded += c; return true;
        case 'b': decoded += '\b'; return true;
        case 'f': decoded += '\f'; return true;
        case 'n': decoded += '\n'; return true;
        case 'r': decoded += '\r'; return true;
        case 't': decoded += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        uint32_t code = 0;
        if (!Hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(code, decoded);
        return true;
    }

    bool Hex4(uint32_t& code) {
        for (int i = 0; i < 4; ++i, ++at_) {
            if (at_ == text_.size()) return false;
            const char c = text_[at_];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            code = code << 4 | static_cast<uint32_t>(digit);
        }
        return true;
    }

    static void AppendUtf8(uint32_t code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool Number() {
        Take('-');
        if (!Take('0') && !Digits()) return false;
        if (Take('.') && !Digits()) return false;
        if (Take('e') || Take('E')) {
            if (!Take('+')) Take('-');
            if (!Digits()) return false;
        }
        return true;
    }

    bool Digits() {
        const size_t begin = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > begin;
    }

    bool Word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool Take(char c) {
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    void SkipSpace() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

bool ReadJson(std::string_view text, JsonValue& value) {
    value = JsonValue{};
    return Reader(text).Whole(value);
}
