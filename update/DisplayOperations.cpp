#include "update/DisplayOperations.h"

void ShowProgrammingError() {
    ShowControl(DisplayControl::Label1);
    SetStatusColour(StatusColour::Red);
    SetStatusText("Programming error");
}
