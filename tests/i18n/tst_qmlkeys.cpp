#include "gen/textkeys.h"

#include "support/filetree.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

using Files = QMap<QString, QByteArray>;

namespace {

// Every text key that a view names with text("…") and that the tables lack, as "file:line: key".
QStringList unknownKeys(const QString &root)
{
    static const QRegularExpression use(u"\\btext\\(\\s*([\"'])([^\"'\\\\]*)\\1"_s);
    QStringList unknown;
    QDirIterator it(root, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            unknown.append(path + u": unreadable"_s);
            continue;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (const QRegularExpressionMatch &m : use.globalMatch(lines[i])) {
                if (!varnesk::textKeyFromPath(m.captured(2)))
                    unknown.append(QDir(root).relativeFilePath(path) + u':'
                                   + QString::number(i + 1) + u": "_s + m.captured(2));
            }
        }
    }
    unknown.sort();
    return unknown;
}

} // namespace

class TestQmlKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scan_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("unknown");
        QTest::newRow("no views") << Files() << QStringList();
        QTest::newRow("known keys")
            << Files{{u"a/Main.qml"_s,
                      "Text { text: I18n.translations.text(\"tray.open\") }\n"
                      "Text { text: I18n.translations.text('settingsTab.general.title') }\n"_ba}}
            << QStringList();
        QTest::newRow("unknown keys")
            << Files{{u"a/b/Page.qml"_s,
                      "Item {\n  Text { text: I18n.translations.text(\"general.opne\") }\n"
                      "  Text { text: I18n.translations.text(\"chat.local\") + "
                      "I18n.translations.text(\"chat\") }\n}\n"_ba},
                     {u"notes.txt"_s, "text(\"general.nope\")"_ba}}
            << QStringList{u"a/b/Page.qml:2: general.opne"_s, u"a/b/Page.qml:3: chat"_s};
    }

    void scan()
    {
        QFETCH(Files, files);
        QFETCH(QStringList, unknown);
        QTemporaryDir root;
        QVERIFY(varnesk::test::writeFileTree(root.path(), files));
        QStringList expected = unknown;
        expected.sort();
        QCOMPARE(unknownKeys(root.path()), expected);
    }

    void projectViews()
    {
        const QString root = qEnvironmentVariable("VARNESK_QML_SOURCES");
        QVERIFY(QFileInfo(root).isDir());
        QCOMPARE(unknownKeys(root), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestQmlKeys)
#include "tst_qmlkeys.moc"
