#include "platform/StandardStreams.h"

#include <initializer_list>

#include "platform/SerialServices.h"

// Windows hands out no standard handle in a closed one's place.
bool StandardOutputsOpen() {
    for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(stream);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    }
    return true;
}
