// BuildCommDCBA for platforms without kernel32: the mode text parsed the way
// the tool's "9600,N,8,1" and its relatives are read there.

#include <string>

#include "platform/SerialServices.h"

namespace {

bool ParseNumber(const std::string& text, unsigned low, unsigned high, unsigned& value) {
    if (text.empty() || text.size() > 9) return false;
    unsigned result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<unsigned>(c - '0');
    }
    if (result < low || result > high) return false;
    value = result;
    return true;
}

}  // namespace

BOOL BuildCommDCBA(const char* def, DCB* dcb) {
    if (def == nullptr || dcb == nullptr) return FALSE;
    std::string fields[4];
    size_t count = 1;
    for (const char* c = def; *c != '\0'; ++c) {
        if (*c == ',') {
            if (++count > 4) return FALSE;
        } else if (*c != ' ') {
            fields[count - 1].push_back(*c);
        }
    }
    if (count != 4) return FALSE;
    unsigned baud = 0;
    unsigned dataBits = 0;
    if (!ParseNumber(fields[0], 1, 4000000, baud) || !ParseNumber(fields[2], 5, 8, dataBits)) return FALSE;
    BYTE parity = 0;
    if (fields[1].size() != 1) return FALSE;
    switch (fields[1][0]) {
    case 'N':
    case 'n': parity = NOPARITY; break;
    case 'O':
    case 'o': parity = ODDPARITY; break;
    case 'E':
    case 'e': parity = EVENPARITY; break;
    case 'M':
    case 'm': parity = MARKPARITY; break;
    case 'S':
    case 's': parity = SPACEPARITY; break;
    default: return FALSE;
    }
    BYTE stopBits = 0;
    if (fields[3] == "1")
        stopBits = ONESTOPBIT;
    else if (fields[3] == "1.5")
        stopBits = ONE5STOPBITS;
    else if (fields[3] == "2")
        stopBits = TWOSTOPBITS;
    else
        return FALSE;
    dcb->BaudRate = baud;
    dcb->Parity = parity;
    dcb->ByteSize = static_cast<BYTE>(dataBits);
    dcb->StopBits = stopBits;
    dcb->fOutX = 0;
    dcb->fInX = 0;
    dcb->fOutxCtsFlow = 0;
    dcb->fOutxDsrFlow = 0;
    return TRUE;
}
