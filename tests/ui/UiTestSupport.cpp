/*
 * Pumps the application's events until a condition or a deadline is met, and brings Form1 to the
 * state after its first close. RunTestsOnShownWindow chooses the display and an empty port folder
 * before it builds ShownWindow, whose lifetime then spans all the tests.
 */
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/ui/ToolkitDriver.h"
#include "ui/Unit1.h"

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) Application->ProcessMessages();
    return done();
}

void WaitFor(int milliseconds) {
    WaitUntil([] { return false; }, milliseconds);
}

void UseNoRealPorts() {
#ifndef _WIN32  // under Wine the port names map to the build's own, empty folder
    static std::string folder = (std::filesystem::temp_directory_path() / "velko-ui-no-ports-XXXXXX").string();
    // On a second call the template has no XXXXXX left, so mkdtemp fails and the variable stays as
    // it was.
    if (mkdtemp(folder.data()) != nullptr) setenv("VELKO_COM_DIR", folder.c_str(), 1);
#endif
}

ShownWindow::ShownWindow(int& argc, char** argv) : application_(argc, argv) {
    TTimer closeModalRun(nullptr);
    closeModalRun.SetInterval(0);
    closeModalRun.OnTimer = [&closeModalRun](TObject*) {
        closeModalRun.SetEnabled(false);
        Form1->Close();
    };
    // Must be running before CreateForm, which returns only after the modal run has closed.
    closeModalRun.SetEnabled(true);
    application_.CreateForm(Form1);
}

ShownWindow::~ShownWindow() {
    application_.MainForm = nullptr;
    delete Form1;
    Form1 = nullptr;
}

int RunTestsOnShownWindow(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    UseTestDisplay();
    UseNoRealPorts();

    ShownWindow window(argc, argv);
    return RUN_ALL_TESTS();
}
