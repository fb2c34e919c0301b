// The user's moves on the Qt widgets behind the form toolkit.

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <cstdlib>
#include <stdexcept>

#include "tests/ui/ToolkitDriver.h"
#include "tests/ui/qt/QtTestSupport.h"
#include "ui/qt/QtPeers.h"

void ChooseItemAsUser(TComboBox& list, int index) {
    // The widget's own selection emits the change, as a choice in its list does.
    static_cast<QComboBox*>(WidgetOf(list))->setCurrentIndex(index);
}

void ClickAsUser(TButton& button) { QTest::mouseClick(WidgetOf(button), Qt::LeftButton); }

void AnswerNextFileDialog(const std::string& path) {
    WhenShown<QFileDialog>([path](QFileDialog* dialog) {
        if (path.empty()) {
            dialog->reject();
            return;
        }
        // Typed into the file-name field, as a user would: selectFile leaves
        // the field alone once it has the focus, which on a busy machine it
        // may have by now. Until the dialog takes it, in case it is still
        // busy with its folder.
        const QString name = QString::fromStdString(path);
        auto choose = [dialog, name] {
            if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                field->setText(name);
            else
                dialog->selectFile(name);
            static_cast<QDialog*>(dialog)->accept();
        };
        auto* retry = new QTimer(dialog);
        retry->setInterval(10);
        QObject::connect(retry, &QTimer::timeout, dialog, choose);
        retry->start();
        choose();
    });
}

void ReadNextErrorBox(std::vector<std::string>& shown) {
    WhenShown<QMessageBox>([&shown](QMessageBox* box) {
        shown.push_back(box->text().toStdString());
        box->accept();
    });
}

namespace {

std::function<void()> callWhenEventsRun;

class FailingObject : public QObject {
public:
    explicit FailingObject(std::string message) : message_(std::move(message)) {}

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        deleteLater();
        throw std::runtime_error(message_);
    }

private:
    std::string message_;
};

}  // namespace

void CallWhenEventsRun(std::function<void()> call) {
    callWhenEventsRun = std::move(call);
    qAddPreRoutine([] { QMetaObject::invokeMethod(qApp, callWhenEventsRun, Qt::QueuedConnection); });
}

void PostFailingEvent(const std::string& message) {
    QCoreApplication::postEvent(new FailingObject(message), new QEvent(QEvent::User));
}

void UseTestDisplay() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }

void SettleToolkitWorkers() { QThreadPool::globalInstance()->waitForDone(); }
