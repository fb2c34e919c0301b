#include "tests/ui/UiTestSupport.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/Unit1.h"

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void UseNoRealPorts() {
    static std::string folder = QDir::tempPath().toStdString() + "/velko-ui-no-ports-XXXXXX";
    if (mkdtemp(folder.data()) != nullptr)
        setenv("VELKO_COM_DIR", folder.c_str(), 1);
}

ShownWindow::ShownWindow(int& argc, char** argv) : application_(argc, argv) {
    QMetaObject::invokeMethod(&application_, [] { Form1->close(); }, Qt::QueuedConnection);
    application_.CreateForm(Form1);
}

ShownWindow::~ShownWindow() {
    application_.MainForm = nullptr;
    delete Form1;
    Form1 = nullptr;
}

int RunTestsOnShownWindow(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    UseNoRealPorts();

    ShownWindow window(argc, argv);
    return RUN_ALL_TESTS();
}
