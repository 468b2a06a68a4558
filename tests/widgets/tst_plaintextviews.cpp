/*
 * Searches QML files as plain text, without loading them, for elements that could show a string as
 * markup and for direct link opening. offences walks a directory tree, blanks each file's comments
 * and strings through codeOnly, runs its patterns on what remains and returns a sorted list of
 * findings. scan checks these rules on small trees written to a temporary directory, while sources
 * applies the same function to the tree named by an environment variable and expects no findings.
 */
#include "support/filetree.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

using Files = QMap<QString, QByteArray>;

namespace {

// Qt Quick types that render their text as rich text when it looks like markup (and fetch the
// images it names), or whose Basic style does so for the text they are given.
const QStringList bareTextTypes{u"Text"_s, u"Label"_s, u"ToolTip"_s};
const QStringList controlTypes{
    u"Button"_s,         u"ToolButton"_s,     u"RoundButton"_s,    u"DelayButton"_s,
    u"CheckBox"_s,       u"RadioButton"_s,    u"Switch"_s,         u"TabButton"_s,
    u"ItemDelegate"_s,   u"CheckDelegate"_s,  u"RadioDelegate"_s,  u"SwitchDelegate"_s,
    u"SwipeDelegate"_s,  u"MenuItem"_s,       u"MenuBarItem"_s,    u"Dialog"_s,
    u"GroupBox"_s,       u"Menu"_s};

// Cuts comments and string contents so that braces and names inside them count for nothing.
QString codeOnly(const QString &source)
{
    // The leftmost match wins, so a // within a string is consumed with the string and does not
    // start a comment. The dot must match newlines for a block comment to span lines.
    static const QRegularExpression noise(
        u"//[^\n]*|/\\*.*?\\*/|\"(?:[^\"\\\\\n]|\\\\.)*\"|'(?:[^'\\\\\n]|\\\\.)*'"_s,
        QRegularExpression::DotMatchesEverythingOption);
    QString out = source;
    for (const QRegularExpressionMatch &m : noise.globalMatch(source)) {
        // Characters are overwritten, not removed, and newlines stay, so an offset in the result
        // is the same offset, on the same line, as in the source.
        for (qsizetype i = m.capturedStart(); i < m.capturedEnd(); ++i)
            if (out[i] != u'\n')
                out[i] = u' ';
    }
    return out;
}

// The line of each use outside src/widgets of a bare text type, of an attached ToolTip text,
// or of a Controls item given `text:` (or a Dialog `title:`), as "file:line: Type"; and of
// Qt.openUrlExternally anywhere, since links open only through the document opener.
QStringList offences(const QString &root)
{
    // The lookbehind makes the pattern take whole names: "PlainLabel {" yields PlainLabel, not
    // Label.
    static const QRegularExpression object(u"(?<![\\w.])([A-Z]\\w*)\\s*\\{"_s);
    static const QRegularExpression attached(u"\\bToolTip\\.text\\s*:"_s);
    QStringList found;
    QDirIterator it(root, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // An unreadable file becomes a finding, so it fails the comparison instead of passing
            // unnoticed.
            found.append(relative + u": unreadable"_s);
            continue;
        }
        const QString code = codeOnly(QString::fromUtf8(file.readAll()));
        const auto lineOf = [&code](qsizetype at) { return code.left(at).count(u'\n') + 1; };
        static const QRegularExpression opener(u"\\bQt\\s*\\.\\s*openUrlExternally\\b"_s);
        for (const QRegularExpressionMatch &m : opener.globalMatch(code))
            found.append(relative + u':' + QString::number(lineOf(m.capturedStart())) + u": Qt.openUrlExternally"_s);
        // This skip has to come after the openUrlExternally search, which covers widgets/ as well.
        if (relative.startsWith(u"widgets/"_s))
            continue;
        for (const QRegularExpressionMatch &m : attached.globalMatch(code))
            found.append(relative + u':' + QString::number(lineOf(m.capturedStart())) + u": ToolTip.text"_s);
        for (const QRegularExpressionMatch &m : object.globalMatch(code)) {
            const QString type = m.captured(1);
            const QString where = relative + u':' + QString::number(lineOf(m.capturedStart())) + u": "_s + type;
            if (bareTextTypes.contains(type)) {
                found.append(where);
                continue;
            }
            if (!controlTypes.contains(type))
                continue;
            // The object's own properties: what stands at depth 1 inside its braces.
            static const QRegularExpression textProperty(u"(?:^|;)\\s*(text|title)\\s*:"_s,
                                                         QRegularExpression::MultilineOption);
            int depth = 0;
            QString own;
            // Starts on the object's own opening brace, so depth is 1 from the first step and
            // returns to 0 at its closing brace. Deeper text turns into spaces: in "Button {
            // contentItem: PlainLabel { text: b } }" the inner text: sits at depth 2 and is not
            // charged to the Button. Newlines are kept at any depth because textProperty anchors
            // on line starts.
            for (qsizetype i = m.capturedEnd() - 1; i < code.size(); ++i) {
                const QChar c = code[i];
                if (c == u'{' || c == u'[' || c == u'(') {
                    ++depth;
                    own += u' ';
                } else if (c == u'}' || c == u']' || c == u')') {
                    if (--depth == 0)
                        break;
                    own += u' ';
                } else {
                    own += depth == 1 || c == u'\n' ? c : u' ';
                }
            }
            const auto hit = textProperty.match(own);
            if (hit.hasMatch() && (hit.captured(1) == u"text"_s || type == u"Dialog"_s))
                found.append(where + u'.' + hit.captured(1));
        }
    }
    found.sort();
    return found;
}

} // namespace

class TestPlainTextViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scan_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("plain widgets")
            << Files{{u"features/a/Page.qml"_s,
                      "Item {\n  PlainLabel { text: peer.alias }\n  FilledButton { text: \"Go\" }\n}\n"_ba}}
            << QStringList();
        QTest::newRow("bare text types")
            << Files{{u"features/a/Page.qml"_s,
                      "Item {\n  Text { text: x }\n  Label {\n  }\n  ToolTip { }\n}\n"_ba}}
            << QStringList{u"features/a/Page.qml:2: Text"_s, u"features/a/Page.qml:3: Label"_s,
                           u"features/a/Page.qml:5: ToolTip"_s};
        QTest::newRow("controls given text")
            << Files{{u"app/Main.qml"_s,
                      "Item {\n  Button { text: a }\n  Button { contentItem: PlainLabel { text: b } }\n"
                      "  Dialog {\n    title: c\n  }\n  MenuItem { icon.name: \"x\"; text: d }\n"
                      "  Item { ToolTip.text: e }\n}\n"_ba}}
            << QStringList{u"app/Main.qml:2: Button.text"_s, u"app/Main.qml:4: Dialog.title"_s,
                           u"app/Main.qml:7: MenuItem.text"_s, u"app/Main.qml:8: ToolTip.text"_s};
        QTest::newRow("inside widgets, comments and strings")
            << Files{{u"widgets/PlainLabel.qml"_s, "Text { textFormat: Text.PlainText }\n"_ba},
                     {u"features/b/View.qml"_s,
                      "Item {\n  // Text { }\n  property string s: \"Label { }\"\n}\n"_ba}}
            << QStringList();
        QTest::newRow("external opener, widgets too")
            << Files{{u"widgets/Link.qml"_s, "Item {\n  function go(u) { Qt.openUrlExternally(u) }\n}\n"_ba},
                     {u"features/c/View.qml"_s, "Item {\n  // Qt.openUrlExternally(x)\n}\n"_ba}}
            << QStringList{u"widgets/Link.qml:2: Qt.openUrlExternally"_s};
    }

    void scan()
    {
        QFETCH(Files, files);
        QFETCH(QStringList, expected);
        QTemporaryDir root;
        // Stops here if the tree was not written, since an empty directory would satisfy the rows
        // that expect no findings.
        QVERIFY(varnesk::test::writeFileTree(root.path(), files));
        QCOMPARE(offences(root.path()), expected);
    }

    // The project's own views.
    void sources()
    {
        // Must name the directory that directly holds widgets/, as the exemption tests the start
        // of the relative path.
        const QString root = qEnvironmentVariable("VARNESK_QML_SOURCES");
        if (root.isEmpty())
            QSKIP("VARNESK_QML_SOURCES is not set");
        QCOMPARE(offences(root), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPlainTextViews)
#include "tst_plaintextviews.moc"
