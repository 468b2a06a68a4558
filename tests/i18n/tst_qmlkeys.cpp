/*
 * Scans QML views line by line for text keys and for direct use of the texts singleton. One shared
 * walker visits the files, and two small searches plug into it with their own patterns and build
 * sorted reports. The searches are first tried on small trees written to a temporary directory,
 * then run on the project's views, where both reports must be empty. Matching is textual, so a
 * call broken across lines is not recognised.
 */
#include "gen/textkeys.h"

#include "support/filetree.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

using Files = QMap<QString, QByteArray>;

namespace {

// Calls found(place, line) for each line of each view under root, place being "file:line"; an
// unreadable view is reported as "file: unreadable".
template <typename Found>
void scanViews(const QString &root, QStringList &report, Found found)
{
    QDirIterator it(root, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // The failure goes into the report itself, so an unreadable view makes the project
            // check fail instead of being skipped.
            report.append(path + u": unreadable"_s);
            continue;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            found(QDir(root).relativeFilePath(path) + u':' + QString::number(i + 1), lines[i]);
    }
    // Directory iteration has no fixed order, so sorting makes the report repeatable. It sorts as
    // text: "Main.qml:10" comes before "Main.qml:2".
    report.sort();
}

// Every text key that a view names with text("…") and that the tables lack, as "file:line: key".
QStringList unknownKeys(const QString &root)
{
    // The \1 requires the closing quote to match the opening one. Keys containing quotes or
    // backslashes are not matched, nor are keys built from variables.
    static const QRegularExpression use(u"\\btext\\(\\s*([\"'])([^\"'\\\\]*)\\1"_s);
    QStringList unknown;
    scanViews(root, unknown, [&](const QString &place, const QString &line) {
        // A line can name several keys, so all matches are checked, not just the first.
        for (const QRegularExpressionMatch &m : use.globalMatch(line)) {
            if (!varnesk::textKeyFromPath(m.captured(2)))
                unknown.append(place + u": "_s + m.captured(2));
        }
    });
    return unknown;
}

// Every place a view reaches the texts singleton itself, as "file:line".
QStringList keyUses(const QString &root)
{
    static const QRegularExpression use(u"\\bI18n\\s*\\."_s);
    QStringList uses;
    scanViews(root, uses, [&](const QString &place, const QString &line) {
        // Counts a line once however often it uses the singleton.
        if (use.match(line).hasMatch())
            uses.append(place);
    });
    return uses;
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
        QTest::addColumn<QStringList>("uses");
        QTest::newRow("no views") << Files() << QStringList() << QStringList();
        QTest::newRow("known keys")
            << Files{{u"a/Main.qml"_s,
                      "Text { text: I18n.translations.text(\"tray.open\") }\n"
                      "Text { text: I18n.translations.text('settingsTab.general.title') }\n"_ba}}
            << QStringList() << QStringList{u"a/Main.qml:1"_s, u"a/Main.qml:2"_s};
        QTest::newRow("unknown keys")
            << Files{{u"a/b/Page.qml"_s,
                      "Item {\n  Text { text: I18n.translations.text(\"general.opne\") }\n"
                      "  Text { text: I18n.translations.text(\"chat.local\") + "
                      "I18n.translations.text(\"chat\") }\n}\n"_ba},
                     {u"notes.txt"_s, "text(\"general.nope\")"_ba}}
            << QStringList{u"a/b/Page.qml:2: general.opne"_s, u"a/b/Page.qml:3: chat"_s}
            << QStringList{u"a/b/Page.qml:2"_s, u"a/b/Page.qml:3"_s};
    }

    void scan()
    {
        QFETCH(Files, files);
        QFETCH(QStringList, unknown);
        QFETCH(QStringList, uses);
        QTemporaryDir root;
        QVERIFY(varnesk::test::writeFileTree(root.path(), files));
        // The scan returns its report sorted, so the expected keys are sorted the same way; the
        // uses are compared as written and must be listed in sorted order.
        QStringList expected = unknown;
        expected.sort();
        QCOMPARE(unknownKeys(root.path()), expected);
        QCOMPARE(keyUses(root.path()), uses);
    }

    void projectViews()
    {
        const QString root = qEnvironmentVariable("VARNESK_QML_SOURCES");
        // Without this check, an unset variable or a wrong path could leave nothing to scan and
        // let both comparisons pass.
        QVERIFY(QFileInfo(root).isDir());
        QCOMPARE(unknownKeys(root), QStringList());
        // Views take their texts from their view-models: a key named in QML is a text the
        // view-model's tests never see.
        QCOMPARE(keyUses(root), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestQmlKeys)
#include "tst_qmlkeys.moc"
