#include "tests/ui/UiTestSupport.h"

#include <QDir>
#include <QElapsedTimer>

#include <cstdlib>
#include <string>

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
