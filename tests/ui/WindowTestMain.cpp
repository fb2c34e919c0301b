// The window as the tool leaves it after its first close: created, loaded,
// shown again and the application's main window.

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    UseNoRealPorts();

    TApplication application(argc, argv);
    QMetaObject::invokeMethod(&application, [] { Form1->close(); }, Qt::QueuedConnection);
    application.CreateForm(Form1);
    const int result = RUN_ALL_TESTS();
    application.MainForm = nullptr;
    delete Form1;
    Form1 = nullptr;
    return result;
}
