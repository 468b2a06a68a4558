// Every module that the application's QML files import loads on this machine: a module the
// set-up did not install fails here rather than when its screen opens.

#include "features/shell/shellmodule.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

class TestQmlImports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Works in two passes: first it gathers the module names from the sources, then it compiles a
    // tiny document for each one.
    void everyImportLoads()
    {
        const QString sources = qEnvironmentVariable("VARNESK_QML_SOURCES");
        QVERIFY2(!sources.isEmpty(), "VARNESK_QML_SOURCES names the source folder");
        // Module imports only: a quoted import is a folder of the application's own.
        const QRegularExpression import(u"^\\s*import\\s+([A-Za-z_][\\w.]*)(\\s+\\d+(\\.\\d+)?)?(\\s+as\\s+\\w+)?\\s*;?\\s*$"_s,
                                        QRegularExpression::MultilineOption);
        // Keeps one file for each module, so a module is loaded once and its failure can name a
        // place that needs it.
        QMap<QString, QString> firstUser;
        int files = 0;
        for (QDirIterator it(sources, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            for (auto match = import.globalMatch(QString::fromUtf8(file.readAll())); match.hasNext();) {
                // Only the dotted name is kept: "import QtQuick.Controls 2.15 as C" gives
                // "QtQuick.Controls".
                const QString module = match.next().captured(1);
                if (!firstUser.contains(module))
                    firstUser.insert(module, QDir(sources).relativeFilePath(path));
            }
        }
        // Without these two checks a wrong folder or a broken pattern would leave nothing to load,
        // and the test would pass.
        QVERIFY(files > 0);
        QVERIFY(firstUser.contains(u"QtQuick.Controls.Basic"_s));

        QQmlEngine engine;
        // Must precede the components, which resolve their imports through this engine.
        registerShellModule(engine);
        QStringList failures;
        for (auto it = firstUser.cbegin(); it != firstUser.cend(); ++it) {
            QQmlComponent component(&engine);
            // QtQml supplies the root QtObject, so the module under test need not offer a type of
            // its own.
            const QString text = u"import "_s + it.key() + u"\nimport QtQml\nQtObject {}\n"_s;
            component.setData(text.toUtf8(),
                              QUrl(u"qrc:/test/Imports.qml"_s));
            if (!component.isReady())
                failures << it.key() + u" (imported by "_s + it.value() + u"): "_s + component.errorString().trimmed();
        }
        // Failures are collected rather than stopping at the first, so one run reports them all.
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }
};

QTEST_MAIN(TestQmlImports)
#include "tst_qmlimports.moc"
