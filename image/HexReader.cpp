#include "image/HexReader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "image/ImageTable.h"
#include "platform/InputFile.h"

namespace {

// One line of at most 399 characters and its terminator, as the stored files
// were always read; longer lines arrive in pieces.
constexpr int kLineBufferSize = 400;
constexpr size_t kMaxPiece = kLineBufferSize - 1;

// Field positions in a record line, counted from the ':' at 0.
constexpr int kCountPos = 1;
constexpr int kOffsetPos = 3;
constexpr int kTypePos = 7;
constexpr int kDataPos = 9;

constexpr uint32_t kTypeData = 0;
constexpr uint32_t kTypeEnd = 1;
constexpr uint32_t kTypeUpperAddress = 4;

// Stored files rely on records starting exactly here being left out.
constexpr uint32_t kSkippedStart = 0x30000;

// HandleRecord's result when the reader goes on with its next line.
constexpr int kKeepReading = 1;

std::string lastLoadFailure;

int FailLoad(std::string reason) {
    lastLoadFailure = std::move(reason);
    return -1;
}

struct LineText {
    char text[kLineBufferSize];
    int length;  // characters before the first terminator
};

struct ReaderState {
    char upperDigits[4] = {'0', '0', '0', '0'};
    int32_t lineNumber = 0;
    // A field without digits keeps the value it had before in this call.
    uint32_t count = 0;
    uint32_t type = 0;
    uint32_t startAddress = 0;
    uint32_t byte = 0;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// What "%x" makes of a short field: white space skipped, then the hex digits
// up to the first other character. Without a digit the value stays as it
// was. A sign or a "0x" prefix is not taken as part of the number: no record
// holds one, and the fields are at most 8 characters, so nothing overflows.
void ConvertHex(const char* text, int length, uint32_t& value) {
    int i = 0;
    while (i < length && IsSpace(text[i])) ++i;
    uint32_t number = 0;
    bool anyDigit = false;
    for (; i < length; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) break;
        number = (number << 4) | static_cast<uint32_t>(digit);
        anyDigit = true;
    }
    if (anyDigit) value = number;
}

// The characters of a field that lie inside the line; none past its end.
int FieldChars(const LineText& line, int position, int width) {
    const int available = line.length - position;
    if (available <= 0) return 0;
    return available < width ? available : width;
}

void ConvertField(const LineText& line, int position, int width, uint32_t& value) {
    ConvertHex(line.text + position, FieldChars(line, position, width), value);
}

// The shared rules for one record: kKeepReading, or the call's result.
int HandleRecord(ReaderState& state, const LineText& line) {
    ConvertField(line, kCountPos, 2, state.count);
    ConvertField(line, kTypePos, 2, state.type);

    if (state.type == kTypeUpperAddress) {
        // Only the upper digits change. The next line is a record of its own:
        // assemblers write two type-4 records in a row when nothing lies
        // below 0x10000 (data EEPROM or configuration bytes alone).
        if (FieldChars(line, kDataPos, 4) == 4) std::memcpy(state.upperDigits, line.text + kDataPos, 4);
        return kKeepReading;
    }

    char address[8];
    std::memcpy(address, state.upperDigits, 4);
    const int offsetChars = FieldChars(line, kOffsetPos, 4);
    std::memcpy(address + 4, line.text + kOffsetPos, offsetChars);
    ConvertHex(address, 4 + offsetChars, state.startAddress);

    if (state.type == kTypeEnd) return ImageCount == 0 ? FailLoad("it holds no data") : 0;
    if (state.startAddress == kSkippedStart || state.type != kTypeData) return kKeepReading;

    // Every byte of the record, an odd last one included, as long as both of
    // its digits lie inside the line: the count is not trusted.
    for (uint32_t j = 0; j < state.count; ++j) {
        const int position = kDataPos + 2 * static_cast<int>(j);
        if (FieldChars(line, position, 2) < 2) break;
        ConvertField(line, position, 2, state.byte);
        if (!AppendImageEntry(state.startAddress, static_cast<uint16_t>(state.byte), state.lineNumber))
            return FailLoad("the image would grow past the " + std::to_string(kImageCapacity - 1) +
                            " bytes the tool can hold");
        ++state.startAddress;
    }
    return kKeepReading;
}

void SetLength(LineText& line, size_t stored) {
    line.text[stored] = '\0';
    // A NUL character ends the line for its fields, as it ends a C string.
    line.length = static_cast<int>(std::strlen(line.text));
}

// Memo lines longer than 399 characters are cut into pieces as a file's
// lines are, each piece a fetch of its own.
class MemoPieces {
public:
    explicit MemoPieces(const MemoLines& lines) : lines_(lines), count_(lines.Count()) {}

    bool Fetch(LineText& out) {
        if (index_ >= count_) return false;
        if (offset_ == 0) current_ = lines_.Line(index_);
        const size_t rest = current_.size() - offset_;
        const size_t take = rest < kMaxPiece ? rest : kMaxPiece;
        std::memcpy(out.text, current_.data() + offset_, take);
        SetLength(out, take);
        if (rest > take) {
            offset_ += take;
        } else {
            ++index_;
            offset_ = 0;
        }
        return true;
    }

private:
    const MemoLines& lines_;
    const int count_;
    int index_ = 0;
    size_t offset_ = 0;
    std::string current_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHolder = std::unique_ptr<std::FILE, FileCloser>;

enum class PieceResult { Read, EndOfFile, Error };

// What fgets reads with a 400-character buffer: at most 399 characters, up to
// and including the line end. CR LF is one line end, and so is a lone CR, so
// a file written on Windows or on an old Mac splits into the same pieces,
// with the same fields, as with LF.
PieceResult ReadPiece(std::FILE* file, LineText& out) {
    size_t stored = 0;
    bool anyRead = false;
    while (stored < kMaxPiece) {
        const int c = std::getc(file);
        if (c == EOF) break;
        anyRead = true;
        if (c == '\n') break;
        if (c == '\r') {
            const int next = std::getc(file);
            if (next != '\n' && next != EOF) std::ungetc(next, file);
            break;
        }
        out.text[stored++] = static_cast<char>(c);
    }
    if (std::ferror(file)) return PieceResult::Error;
    if (!anyRead) return PieceResult::EndOfFile;
    SetLength(out, stored);
    return PieceResult::Read;
}

}  // namespace

const std::string& LastLoadFailure() { return lastLoadFailure; }

int LoadImageFromMemo(const MemoLines& lines) {
    MemoPieces pieces(lines);
    ReaderState state;
    LineText line;
    for (;;) {
        if (!pieces.Fetch(line)) return 0;
        ++state.lineNumber;
        const int result = HandleRecord(state, line);
        if (result != kKeepReading) return result;
    }
}

int LoadImageFromFile(const char* path) {
    if (path == nullptr) return FailLoad("no file named");
    std::string error;
    FileHolder file(OpenInputFile(path, error));
    if (!file) return FailLoad(error);
    ReaderState state;
    LineText line;
    for (;;) {
        switch (ReadPiece(file.get(), line)) {
        case PieceResult::Error:
            // A file that cannot be read (a failing disk) is a failed load,
            // never a successful end of the file.
            return FailLoad("it cannot be read to its end");
        case PieceResult::EndOfFile: return ImageCount == 0 ? FailLoad("it holds no data") : 0;
        case PieceResult::Read: break;
        }
        ++state.lineNumber;
        if (line.text[0] != ':') {
            ClearImage();
            return FailLoad("line " + std::to_string(state.lineNumber) + " does not begin with ':'");
        }
        const int result = HandleRecord(state, line);
        if (result != kKeepReading) return result;
    }
}
