/*
 * Checks widgets by their visible effects: pixels of a painted border, glyphs in the icon font,
 * connections opened by a label, and animations run by a busy indicator. The border and font tests
 * need no window. The other two register the module on an engine, compile a small QML document,
 * place its root in a shown window, wait for a frame and find the item by its objectName.
 */
#include "theme/iconfont.h"
#include "widgets/dotteddropborder.h"
#include "widgets/widgetsmodule.h"

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QSignalSpy>
#include <QTcpServer>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// Lengths of the runs of painted and unpainted pixels along one row, from x0 to x1.
QList<std::pair<bool, int>> runs(const QImage &image, int y, int x0, int x1)
{
    QList<std::pair<bool, int>> result;
    // A run opens at the first pixel and whenever the state flips; each pixel then lengthens the
    // last run. Three painted pixels and two clear ones give {true, 3}, {false, 2}. An empty range
    // gives an empty list.
    for (int x = x0; x < x1; ++x) {
        // Antialiased dash ends are partly transparent; half opacity or more counts as painted.
        // The caller allows one pixel of difference for this.
        const bool on = qAlpha(image.pixel(x, y)) >= 128;
        if (result.isEmpty() || result.last().first != on)
            result.append({on, 0});
        ++result.last().second;
    }
    return result;
}

} // namespace

class TestWidgetViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Along the straight top edge the frame runs 6 px on, 4 px off.
    void borderDashes()
    {
        DottedDropBorder border;
        border.setSize(QSizeF(200, 80));
        border.setColor(Qt::black);
        QImage image(200, 80, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, so without the fill the gaps could read as
        // painted.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            border.paint(&painter);
        }
        // Starting at 20 and stopping at 180 keeps the scan away from the round corners.
        QList<std::pair<bool, int>> row = runs(image, 0, 20, 180);
        // The runs cut by the ends of the scanned stretch say nothing.
        row.removeFirst();
        row.removeLast();
        // 160 px at 10 px per dash and gap gives about 32 runs, some 30 after trimming. The lower
        // bound also stops the loop below from passing on a border that painted nothing.
        QVERIFY(row.size() >= 20);
        for (const auto &[on, length] : row)
            QVERIFY2(qAbs(length - (on ? 6 : 4)) <= 1,
                     qPrintable(u"a run of %1 px %2"_s.arg(length).arg(on ? u"on"_s : u"off"_s)));
        // The corners are round: the corner pixel itself stays clear.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    void codePointsInFont()
    {
        const IconFontInfo &font = iconFont();
        if (!font.loaded)
            QSKIP("this build has no icon font (scripts/setup fetches it)");
        QFont qfont(font.family);
        // QRawFont answers for one physical font, whereas text drawn with a QFont may fall back to
        // another family and hide a missing glyph.
        const QRawFont raw = QRawFont::fromFont(qfont);
        QVERIFY(raw.isValid());
        for (char16_t code : usedIconCodePoints())
            QVERIFY2(raw.supportsCharacter(QChar(code)), qPrintable(QString::number(code, 16)));
        // Glyphs some screens write as escapes in their QML.
        const QString sources = qEnvironmentVariable("VARNESK_QML_SOURCES");
        // Without the variable the test still passes, having checked only the code points listed
        // in C++.
        if (sources.isEmpty())
            return;
        // Matches the escape as typed in the source, not the decoded character. Group 1 holds the
        // four hex digits, so "e001" is parsed in base 16 to 0xE001. The first digit limits
        // matches to E000 and above.
        static const QRegularExpression escape(u"\\\\u([eEfF][0-9a-fA-F]{3})"_s);
        QDirIterator files(sources, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
        int escapes = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &m : escape.globalMatch(text)) {
                ++escapes;
                const auto code = char16_t(m.captured(1).toUInt(nullptr, 16));
                QVERIFY2(raw.supportsCharacter(QChar(code)),
                         qPrintable(file.fileName() + u": "_s + m.captured(0)));
            }
        }
        // A wrong folder yields no files and so no failures; the count turns that into one.
        QVERIFY2(escapes > 0, "no glyph escapes found: is VARNESK_QML_SOURCES the source folder?");
    }

    // Markup in a peer's text shows as typed and fetches nothing; a bare Text would have.
    void plainLabelFetchesNothing_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("fetches");
        QTest::newRow("PlainLabel") << "PlainLabel"_ba << false;
        QTest::newRow("PlainToolTip") << "PlainToolTip"_ba << false;
        // The control row proves that this setup notices a fetch; otherwise the other rows could
        // pass because no image is ever requested here.
        QTest::newRow("bare Text (control)") << "Text"_ba << true;
    }

    void plainLabelFetchesNothing()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, fetches);
        QTcpServer peer;
        // With no port given, the system picks a free one, so serverPort is meaningful only after
        // this call.
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        const QString alias = u"<img src=\"http://127.0.0.1:%1/x\">"_s.arg(peer.serverPort());
        QQmlEngine engine;
        registerWidgetsModule(engine);
        QQmlComponent component(&engine);
        // The tool tip takes its text through label, the other types through text. Both bind to
        // root.alias, so the quotes in the markup need no escaping in the QML source.
        const QByteArray body = type == "PlainToolTip"
            ? QByteArray("Item { width: 300; height: 100; PlainToolTip { objectName: \"shown\"; visible: true; label: root.alias } }")
            : QByteArray(QByteArray("Item { width: 300; height: 100; ") + type
                         + " { objectName: \"shown\"; text: root.alias } }");
        component.setData(QByteArray("import QtQuick\nimport Varnesk.Widgets\nItem { id: root; property string alias\n"
                                     + body + "\n}\n"),
                          QUrl(u"qrc:/plain.qml"_s));
        std::unique_ptr<QObject> object(component.createWithInitialProperties({{u"alias"_s, alias}}));
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(300, 100);
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        // Requests another frame, in case the one from showing the window was swapped before the
        // spy existed.
        window.update();
        QVERIFY(frames.wait(5000));
        // The fetch is issued from this thread's event loop, so the waits must keep it turning.
        if (fetches) {
            // The long limit costs nothing when the connection comes early. The opposite check
            // below spends its full second on every pass, so it is kept short.
            QVERIFY(QTest::qWaitFor([&] { return peer.hasPendingConnections(); }, 30000));
            return;
        }
        QVERIFY(!QTest::qWaitFor([&] { return peer.hasPendingConnections(); }, 1000));
        QObject *shown = root->findChild<QObject *>(u"shown"_s);
        QVERIFY(shown);
        // Only PlainLabel has its text compared; for the tool tip it is enough that the item
        // exists and fetched nothing.
        if (type == "PlainLabel")
            QCOMPARE(shown->property("text").toString(), alias);
    }
    // An indicator hidden as it stops draws nothing more: no fade runs that nobody would see,
    // which would have drawn frames for a quarter second. One that stops while shown still fades.
    void busyIndicatorFadesOnlyWhenShown_data()
    {
        QTest::addColumn<QByteArray>("bindings");
        QTest::addColumn<bool>("fades");
        // Here running follows visible, so clearing loading hides the indicator and stops it in
        // one step. In the other row visible is never bound, so it stays shown.
        QTest::newRow("hidden as it stops") << "visible: root.loading; running: visible"_ba << false;
        QTest::newRow("stops while shown") << "running: root.loading"_ba << true;
    }

    void busyIndicatorFadesOnlyWhenShown()
    {
        QFETCH(QByteArray, bindings);
        QFETCH(bool, fades);
        QQmlEngine engine;
        registerWidgetsModule(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Varnesk.Widgets\n"
                          "Item { id: root; width: 200; height: 200; property bool loading: true\n"
                          "AppBusyIndicator { objectName: \"busy\"; anchors.centerIn: parent; "
                              + bindings + " } }\n",
                          QUrl(u"qrc:/busy.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        auto *root = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *busy = root->findChild<QQuickItem *>(u"busy"_s);
        QVERIFY(busy);
        QQuickWindow window;
        window.resize(200, 200);
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
        QVERIFY(frames.wait(5000));
        // Searches all descendants of the indicator. inherits matches by class name, so Qt's
        // private animation header is not needed.
        const auto animating = [busy] {
            const QList<QObject *> all = busy->findChildren<QObject *>();
            return std::any_of(all.cbegin(), all.cend(), [](QObject *o) {
                return o->inherits("QQuickAbstractAnimation") && o->property("running").toBool();
            });
        };
        // Animations from the first appearance must end first, or they would be mistaken for a
        // fade started by the change below.
        QTRY_VERIFY(!animating());

        root->setProperty("loading", false);
        // Compared at once, without retrying: the bindings update inside setProperty, and a wait
        // could let a fade finish unseen.
        QCOMPARE(animating(), fades);
        QTRY_VERIFY(!animating());
        // Both rows must end fully transparent, the hidden one without having animated there.
        QCOMPARE(busy->property("contentItem").value<QQuickItem *>()->opacity(), 0.0);

        // Shown again, it is seen again.
        root->setProperty("loading", true);
        // Guards against an indicator that skipped its fade and then stays at opacity 0 when
        // loading starts again.
        QVERIFY(busy->isVisible());
        QTRY_COMPARE(busy->property("contentItem").value<QQuickItem *>()->opacity(), 1.0);
    }
};

QTEST_MAIN(TestWidgetViews)
#include "tst_widgetviews.moc"
