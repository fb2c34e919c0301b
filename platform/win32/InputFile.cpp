#include "platform/InputFile.h"

#include <cerrno>
#include <cstring>

std::FILE* OpenInputFile(const char* path, std::string& error) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) error = std::strerror(errno);
    return file;
}
