#include "tools/window_probe/windowprobe.h"
#include "widgets/dialogpresenter.h"
#include "widgets/menuplacement.h"
#include "widgets/toastcenter.h"
#include "widgets/widgetsmodule.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;
using namespace varnesk;

namespace {

// The smallest main window.
constexpr QSize windowSize(560, 720);

// The presented menus, dialogs and the message area over a text field near the window's
// lower right corner, in a window of the smallest size, as the application shows them.
class Frame
{
public:
    Frame()
    {
        registerWidgetsModule(m_engine);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Varnesk.Widgets\nItem {\n"
                          "  AppTextField { objectName: \"field\"; width: 200\n"
                          "    x: parent.width - width - 8; y: parent.height - height - 8 }\n"
                          "  DialogHost {}\n  ToastHost {}\n}\n",
                          QUrl(u"qrc:/test/Frame.qml"_s));
        m_root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!m_root) {
            m_error = component.errorString();
            return;
        }
        m_window.resize(windowSize);
        m_root->setParentItem(m_window.contentItem());
        m_root->setSize(windowSize);
        m_window.show();
    }
    ~Frame() { m_root.reset(); }

    bool ready() { return m_root && QTest::qWaitForWindowExposed(&m_window); }
    QString error() const { return m_error; }
    QQuickWindow &window() { return m_window; }
    DialogPresenter *presenter() const { return DialogPresenter::of(m_root.get()); }
    ToastCenter *toasts() const { return ToastCenter::of(m_root.get()); }
    QQuickItem *field() const { return m_root->findChild<QQuickItem *>(u"field"_s); }
    QObject *object(const QString &name) const { return m_root->findChild<QObject *>(name); }
    QQuickItem *item(const QString &name) const { return m_root->findChild<QQuickItem *>(name); }
    QObject *theme()
    {
        return m_engine.singletonInstance<QObject *>(qmlTypeId("Varnesk.Theme", 1, 0, "AppTheme"));
    }
    // The theme blends its colours; this waits until they reach the mode's table.
    bool useTheme(const QString &mode)
    {
        theme()->setProperty("mode", mode);
        const QRgb target = mode == u"dark"_s ? 0xFF111111u : 0xFFFFFFFFu;
        return QTest::qWaitFor([&] { return theme()->property("pageBackground").value<QColor>().rgba() == target; });
    }

    // Where a shown popup stands in the window.
    static QRectF rectOf(QObject *popup)
    {
        auto *item = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!item || !popup->property("opened").toBool())
            return {};
        const QQuickItem *frame = item->parentItem();
        return QRectF(frame->mapToScene(QPointF(0, 0)), frame->size());
    }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
    QString m_error;
};

bool inside(const QRectF &rect)
{
    return !rect.isEmpty() && QRectF(QPointF(0, 0), QSizeF(windowSize)).contains(rect);
}

QList<MenuEntry> textFieldEntries()
{
    QList<MenuEntry> entries;
    for (const auto &[key, label] : {std::pair{u"paste"_s, u"Paste"_s}, std::pair{u"cut"_s, u"Cut"_s},
                                     std::pair{u"copy"_s, u"Copy"_s}, std::pair{u"selectAll"_s, u"Select All"_s}}) {
        MenuEntry entry{key, label, u"\ue3e8"_s};
        entry.height = 42;
        entries.append(entry);
    }
    return entries;
}

QList<MenuEntry> bubbleEntries()
{
    MenuEntry deleting{u"delete"_s, u"Delete Message"_s, u"\ue18e"_s};
    deleting.destructive = true;
    return {MenuEntry{u"copy"_s, u"Copy"_s, u"\ue09e"_s}, deleting};
}

double distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// What `over` with its alpha gives on an opaque `under`.
QColor blend(QColor over, QColor under)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

} // namespace

Q_DECLARE_METATYPE(QList<varnesk::MenuEntry>)

class TestPresentedViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<QSizeF>("menu");
        QTest::addColumn<QPointF>("expected");
        const QSizeF menu(170, 180);
        QTest::newRow("room on both sides") << QPointF(100, 100) << menu << QPointF(100, 100);
        QTest::newRow("right edge: flips to the left") << QPointF(540, 100) << menu << QPointF(370, 100);
        QTest::newRow("bottom edge: flips upwards") << QPointF(100, 700) << menu << QPointF(100, 520);
        QTest::newRow("lower right corner: flips both") << QPointF(555, 715) << menu << QPointF(385, 535);
        QTest::newRow("ends exactly at the edges") << QPointF(390, 540) << menu << QPointF(390, 540);
        QTest::newRow("room on neither side: against the far edge")
            << QPointF(100, 100) << QSizeF(170, 650) << QPointF(100, 70);
        QTest::newRow("taller than the window: from the top") << QPointF(100, 300) << QSizeF(170, 900)
                                                              << QPointF(100, 0);
        QTest::newRow("anchor outside the window") << QPointF(-20, 900) << menu << QPointF(0, 540);
    }

    void placement()
    {
        QFETCH(QPointF, anchor);
        QFETCH(QSizeF, menu);
        QFETCH(QPointF, expected);
        QCOMPARE(menuPosition(anchor, menu, QSizeF(windowSize)), expected);
    }

    // A menu opened anywhere, even at a corner of the window, lies wholly inside it.
    void menusStayInside_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<QList<MenuEntry>>("entries");
        for (const QString &theme : {u"light"_s, u"dark"_s}) {
            for (const auto &[name, anchor] : {std::pair{"lower right", QPointF(555, 715)}, std::pair{"right edge", QPointF(550, 300)},
                                               std::pair{"bottom edge", QPointF(20, 710)}, std::pair{"upper left", QPointF(2, 2)}}) {
                QTest::addRow("%s, text field menu, %s", qPrintable(theme), name) << theme << anchor << textFieldEntries();
                QTest::addRow("%s, bubble menu, %s", qPrintable(theme), name) << theme << anchor << bubbleEntries();
            }
        }
    }

    void menusStayInside()
    {
        QFETCH(QString, theme);
        QFETCH(QPointF, anchor);
        QFETCH(QList<MenuEntry>, entries);
        Frame frame;
        QVERIFY2(frame.ready(), qPrintable(frame.error()));
        QVERIFY(frame.useTheme(theme));
        auto asking = frame.presenter()->menu(entries, anchor);
        QObject *menu = frame.object(u"presentedMenu"_s);
        // Laid out: as tall as its rows.
        qreal rows = 0;
        for (const MenuEntry &entry : entries)
            rows += entry.height;
        QTRY_VERIFY(Frame::rectOf(menu).height() >= rows);
        QVERIFY2(inside(Frame::rectOf(menu)), qPrintable(u"menu at %1,%2 %3x%4"_s.arg(Frame::rectOf(menu).x())
                                                              .arg(Frame::rectOf(menu).y())
                                                              .arg(Frame::rectOf(menu).width())
                                                              .arg(Frame::rectOf(menu).height())));
        for (const MenuEntry &entry : entries) {
            QQuickItem *row = test::findItem(menu->property("contentItem").value<QQuickItem *>(), u"menuEntry_"_s + entry.key);
            QVERIFY(row);
            QCOMPARE(row->height(), qreal(entry.height));
            const QRectF rowRect(row->mapToScene(QPointF(0, 0)), row->size());
            QVERIFY2(inside(rowRect), qPrintable(u"row at %1,%2 %3x%4 in %5,%6 %7x%8"_s.arg(rowRect.x()).arg(rowRect.y()).arg(rowRect.width()).arg(rowRect.height()).arg(Frame::rectOf(menu).x()).arg(Frame::rectOf(menu).y()).arg(Frame::rectOf(menu).width()).arg(Frame::rectOf(menu).height())));
            // The label stands on the icon's middle line, in the error colour for a deletion.
            QQuickItem *label = test::findItem(row, u"menuLabel"_s);
            QVERIFY(label);
            const QColor tone = frame.theme()->property(entry.destructive ? "error" : "primaryText").value<QColor>();
            QTRY_COMPARE(label->property("color").value<QColor>(), tone);
            const qreal middle = label->mapToItem(row, QPointF(0, label->height() / 2)).y();
            QVERIFY2(std::abs(middle - row->height() / 2) <= 1, qPrintable(QString::number(middle)));
        }
        frame.presenter()->answerMenu(QString());
        QCOMPARE(QCoro::waitFor(std::move(asking)), std::nullopt);
    }

    // Every menu takes the keys on its first entry as it opens, but rings it only for a keyboard
    // user: one a key opened, or one the keys moved in after a click opened it.
    void focusRingIsTheKeyboards_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("thenDown");
        QTest::addColumn<QString>("ringed");
        QTest::newRow("opened by a click") << false << false << QString();
        QTest::newRow("opened by a key") << true << false << u"copy"_s;
        QTest::newRow("opened by a click, then Down") << false << true << u"delete"_s;
    }

    void focusRingIsTheKeyboards()
    {
        QFETCH(bool, byKey);
        QFETCH(bool, thenDown);
        QFETCH(QString, ringed);
        Frame frame;
        QVERIFY2(frame.ready(), qPrintable(frame.error()));
        QQuickItem *field = frame.field();
        const QPoint at = field->mapToScene(QPointF(10, 10)).toPoint();
        QTest::mouseClick(&frame.window(), Qt::LeftButton, {}, at);
        if (byKey)
            QTest::keyClick(&frame.window(), Qt::Key_Menu);
        auto asking = frame.presenter()->menu(bubbleEntries(), at);
        QObject *menu = frame.object(u"presentedMenu"_s);
        QQuickItem *content = menu->property("contentItem").value<QQuickItem *>();
        QQuickItem *first = test::findItem(content, u"menuEntry_copy"_s);
        QTRY_VERIFY(first && first->hasActiveFocus());
        if (thenDown) {
            QTest::keyClick(&frame.window(), Qt::Key_Down);
            QTRY_VERIFY(test::findItem(content, u"menuEntry_delete"_s)->hasActiveFocus());
        }
        for (const MenuEntry &entry : bubbleEntries()) {
            QQuickItem *ring = test::findItem(test::findItem(content, u"menuEntry_"_s + entry.key), u"menuFocusRing"_s);
            QVERIFY(ring);
            QCOMPARE(ring->isVisible(), entry.key == ringed);
        }
        frame.presenter()->answerMenu(QString());
        QCOMPARE(QCoro::waitFor(std::move(asking)), std::nullopt);
    }

    // The field's own menu, opened by a right press near the lower right corner: inside the
    // window; Escape closes it; keys typed while it is open do not edit the field behind it, and
    // the field has them again once it closed.
    void textFieldMenuByKeyboard()
    {
        Frame frame;
        QVERIFY2(frame.ready(), qPrintable(frame.error()));
        QQuickItem *field = frame.field();
        const QPoint at = field->mapToScene(QPointF(field->width() - 10, field->height() - 5)).toPoint();
        QTest::mouseClick(&frame.window(), Qt::RightButton, {}, at);
        QObject *menu = frame.object(u"presentedMenu"_s);
        QTRY_VERIFY(!Frame::rectOf(menu).isEmpty());
        QVERIFY(inside(Frame::rectOf(menu)));
        QTest::keyClick(&frame.window(), Qt::Key_X);
        QCOMPARE(field->property("text").toString(), QString());
        QTest::keyClick(&frame.window(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(&frame.window(), Qt::Key_Y);
        QCOMPARE(field->property("text").toString(), u"y"_s);
    }

    // A confirmation and a text dialog lie inside the window, and hold their content inside
    // themselves, whatever the language of the hint.
    void dialogsHoldTheirContent_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("hint");
        for (const QString &theme : {u"light"_s, u"dark"_s}) {
            QTest::addRow("%s, English", qPrintable(theme)) << theme << u"Enter a new device name"_s;
            QTest::addRow("%s, Chinese", qPrintable(theme)) << theme << u"输入新的设备名称"_s;
        }
    }

    void dialogsHoldTheirContent()
    {
        QFETCH(QString, theme);
        QFETCH(QString, hint);
        Frame frame;
        QVERIFY2(frame.ready(), qPrintable(frame.error()));
        QVERIFY(frame.useTheme(theme));

        auto naming = frame.presenter()->textInput({u"Device name"_s, hint, u"Desk"_s, u"Cancel"_s, u"Apply"_s});
        QObject *dialog = frame.object(u"presentedTextInput"_s);
        QTRY_VERIFY(!Frame::rectOf(dialog).isEmpty());
        const QRectF box = Frame::rectOf(dialog);
        QVERIFY(inside(box));
        QQuickItem *field = frame.item(u"presentedTextField"_s);
        const QRectF fieldRect(field->mapToScene(QPointF(0, 0)), field->size());
        QVERIFY2(box.contains(fieldRect), qPrintable(u"field ends at %1, dialog at %2"_s.arg(fieldRect.right()).arg(box.right())));
        frame.presenter()->dismissText();
        QCOMPARE(QCoro::waitFor(std::move(naming)), std::nullopt);

        ConfirmRequest request{u"Confirm file send"_s, u"Will send 6 file(s) (1.5 MB) to this shared group:"_s,
                               u"Confirm"_s, u"Cancel"_s, {}, false};
        for (int i = 0; i < 5; ++i)
            request.details += u"a rather long file name of the holiday, number %1.jpg\n"_s.arg(i);
        request.details += u"…and 6 more"_s;
        auto confirming = frame.presenter()->confirm(request);
        QObject *confirm = frame.object(u"presentedConfirm"_s);
        QTRY_VERIFY(!Frame::rectOf(confirm).isEmpty());
        QVERIFY(inside(Frame::rectOf(confirm)));
        frame.presenter()->answerConfirm(false);
        QCOMPARE(QCoro::waitFor(std::move(confirming)), false);
    }

    // A press outside a confirmation closes it without a yes.
    void confirmationClosesOnAPressOutside()
    {
        Frame frame;
        QVERIFY2(frame.ready(), qPrintable(frame.error()));
        auto confirming = frame.presenter()->confirm({u"Leave shared group"_s, u"You will stop…"_s, u"Confirm leave"_s,
                                                      u"Cancel"_s, {}, true});
        QObject *confirm = frame.object(u"presentedConfirm"_s);
        QTRY_VERIFY(!Frame::rectOf(confirm).isEmpty());
        QTest::mouseClick(&frame.window(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!confirm->property("visible").toBool());
        QCOMPARE(QCoro::waitFor(std::move(confirming)), false);
    }

    // A press on a shown message reaches what lies under it.
    void toastLetsPressesThrough()
    {
        Frame frame;
        QVERIFY2(frame.ready(), qPrintable(frame.error()));
        frame.toasts()->show(u"Copied to Clipboard"_s, 60000);
        QQuickItem *toast = frame.item(u"toast"_s);
        QTRY_VERIFY(toast && toast->isVisible() && toast->width() > 0);
        const QRectF message(toast->mapToScene(QPointF(0, 0)), toast->size());
        QQuickItem *field = frame.field();
        const QRectF under(field->mapToScene(QPointF(0, 0)), field->size());
        const QPointF at(under.left() + 20, std::min(message.bottom(), under.bottom()) - 3);
        QVERIFY(message.contains(at) && under.contains(at));
        QVERIFY(!field->hasActiveFocus());
        QTest::mouseClick(&frame.window(), Qt::LeftButton, {}, at.toPoint());
        QTRY_VERIFY(field->hasActiveFocus());
    }

    // A message shows above an open dialog and its dim, across the window's width less its
    // margins, and leaves the keyboard focus where it was.
    void toastAboveTheDim()
    {
        Frame frame;
        QVERIFY2(frame.ready(), qPrintable(frame.error()));
        QVERIFY(frame.useTheme(u"light"_s));
        auto confirming = frame.presenter()->confirm({u"Clear History"_s, u"Clear?"_s, u"Clear History"_s,
                                                      u"Cancel"_s, {}, true});
        QObject *confirm = frame.object(u"presentedConfirm"_s);
        QTRY_VERIFY(!Frame::rectOf(confirm).isEmpty());
        QQuickItem *focused = frame.window().activeFocusItem();
        frame.toasts()->show(u"Enter the owner device IP address."_s, 60000);
        QQuickItem *toast = frame.item(u"toast"_s);
        QTRY_VERIFY(toast && toast->isVisible() && toast->width() > 0);
        const QRectF rect(toast->mapToScene(QPointF(0, 0)), toast->size());
        QCOMPARE(rect.left(), 16.0);
        QCOMPARE(rect.right(), qreal(windowSize.width() - 16));
        QCOMPARE(rect.bottom(), qreal(windowSize.height() - 24));
        QCOMPARE(frame.window().activeFocusItem(), focused);

        // A point of the toast's left padding: the message's colour over the dimmed page.
        QSignalSpy frames(&frame.window(), &QQuickWindow::frameSwapped);
        frame.window().update();
        QVERIFY(frames.wait(5000));
        const QImage shot = frame.window().grabWindow();
        const QPoint probe = QPointF(rect.left() + 6, rect.top() + rect.height() / 2).toPoint();
        const QColor page = Qt::white;
        const QColor dim(0, 0, 0, 0x52);
        const QColor message = frame.theme()->property("snackBackground").value<QColor>();
        const QColor above = blend(message, blend(dim, page));
        const QColor below = blend(dim, blend(message, page));
        const QColor seen = shot.pixelColor(probe);
        QVERIFY2(distance(seen, above) <= 3 && distance(seen, below) > 3,
                 qPrintable(u"seen %1, above the dim %2, below it %3"_s.arg(seen.name(), above.name(), below.name())));
        frame.presenter()->answerConfirm(false);
        QCOMPARE(QCoro::waitFor(std::move(confirming)), false);
    }
};

QTEST_MAIN(TestPresentedViews)
#include "tst_presentedviews.moc"
