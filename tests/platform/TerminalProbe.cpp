// A program whose standard error is a console it checks for redrawing:
// exit status 0 when the console takes escape sequences and shows UTF-8.

#include "platform/SerialServices.h"
#include "platform/Terminal.h"

int main() {
    if (!IsRedrawableTerminal(stderr)) return 1;
    IsRedrawableTerminal(stderr);  // asked again, as a program may
    return GetConsoleOutputCP() == CP_UTF8 ? 0 : 2;
}
