// The window as the tool leaves it after its first close: created, loaded,
// shown again and the application's main window.

#include "tests/ui/UiTestSupport.h"

int main(int argc, char** argv) { return RunTestsOnShownWindow(argc, argv); }
