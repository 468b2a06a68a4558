// The picker of the send bar's "+": the dialog's answer reaches the caller, also though the
// dialog deletes itself as it closes.

#include "features/chat/filepicker.h"
#include "support/filetree.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

QFileDialog *shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

class TestFilePicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answerReachesTheCaller_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("picked") << true;
        QTest::newRow("cancelled") << false;
    }

    void answerReachesTheCaller()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"notes.txt"_s);
        QVERIFY(test::writeFile(path, "notes\n"));

        // Awaited from the application's own loop, where the dialog's deletion comes first: a
        // nested loop would hold it back.
        FilePicker picker;
        std::optional<std::optional<QList<QUrl>>> picked;
        auto picking = [](FilePicker &from, auto *into) -> QCoro::Task<void> {
            *into = co_await from.pickFiles();
        }(picker, &picked);
        QTRY_VERIFY(shownDialog());
        QPointer<QFileDialog> dialog = shownDialog();
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        if (accept) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog.data(), "accept");
        } else {
            dialog->reject();
        }
        QTRY_VERIFY_WITH_TIMEOUT(picked.has_value(), 30000);
        QTRY_VERIFY(!dialog);
        if (accept)
            QCOMPARE(*picked, std::optional(QList<QUrl>{QUrl::fromLocalFile(path)}));
        else
            QCOMPARE(*picked, std::nullopt);
    }
};

QTEST_MAIN(TestFilePicker)
#include "tst_filepicker.moc"
