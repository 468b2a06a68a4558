/*
 * Tests the text field's menu at two depths. Two table-driven tests call plain functions with a
 * text and a pair of offsets, checking which actions are offered and what edit a deletion yields.
 * The last test puts a QML field in a shown window, runs the menu with scripted answers in place
 * of a user, then compares the offered keys, the field's text, the clipboard and the message area.
 */
#include "support/scripteddialogpresenter.h"
#include "widgets/textfieldmenu.h"
#include "widgets/toastcenter.h"
#include "widgets/widgetsmodule.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Actions = QList<TextFieldMenuAction>;
// Test table columns store their values by metatype, and neither of these types has a built-in
// one.
Q_DECLARE_METATYPE(Actions)
Q_DECLARE_METATYPE(std::optional<varnesk::TextFieldEdit>)

class TestTextFieldMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The order inside each expected list matters, because QCOMPARE on lists goes element by
    // element.
    void entries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<Actions>("expected");
        using A = TextFieldMenuAction;
        QTest::newRow("empty field") << QString() << 0 << 0 << Actions{A::paste};
        QTest::newRow("text, no selection") << u"abcd"_s << 2 << 2 << Actions{A::paste, A::selectAll};
        QTest::newRow("selection") << u"abcd"_s << 1 << 3
                                   << Actions{A::paste, A::cut, A::copy, A::selectAll};
        QTest::newRow("zero-length selection at the end") << u"abcd"_s << 4 << 4
                                                          << Actions{A::paste, A::selectAll};
        // A start of -1 makes the whole range count as no selection, so cut and copy drop out
        // although the end, 2, lies inside the text.
        QTest::newRow("invalid selection") << u"abcd"_s << -1 << 2 << Actions{A::paste, A::selectAll};
    }

    void entries()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(Actions, expected);
        QCOMPARE(textFieldMenuActions(text, start, end), expected);
    }

    void cut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<std::optional<TextFieldEdit>>("expected");
        // The end offset is exclusive: 1 to 3 covers "b" and "c", leaving "ad", and the edit's
        // second value is 1, where the removed part began.
        QTest::newRow("bc of abcd") << u"abcd"_s << 1 << 3 << std::optional(TextFieldEdit{u"ad"_s, 1});
        // Swapped offsets must give the same edit, with the lower offset, 1, as its position.
        QTest::newRow("backwards") << u"abcd"_s << 3 << 1 << std::optional(TextFieldEdit{u"ad"_s, 1});
        QTest::newRow("collapsed") << u"abcd"_s << 2 << 2 << std::optional<TextFieldEdit>();
        // An end of 9 is past the length of 4. The result is no edit at all, not one clamped to
        // leave "a".
        QTest::newRow("out of range") << u"abcd"_s << 1 << 9 << std::optional<TextFieldEdit>();
    }

    void cut()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(std::optional<TextFieldEdit>, expected);
        QCOMPARE(deleteSelection(text, start, end), expected);
    }

    // The whole flow on a real field: the menu offers what the selection allows, the choice
    // acts on the field, and copy or cut reports through the engine's message area.
    void flow_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("toast");
        const QStringList all{u"paste"_s, u"cut"_s, u"copy"_s, u"selectAll"_s};
        QTest::newRow("cut") << u"cut"_s << all << u"ad"_s << u"bc"_s << u"Copied to Clipboard"_s;
        QTest::newRow("copy") << u"copy"_s << all << u"abcd"_s << u"bc"_s << u"Copied to Clipboard"_s;
        QTest::newRow("dismissed") << QString() << all << u"abcd"_s << u"before"_s << QString();
    }

    void flow()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, offered);
        QFETCH(QString, text);
        QFETCH(QString, clipboard);
        QFETCH(QString, toast);
        QQmlEngine engine;
        registerWidgetsModule(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\n"
                          "TextField { text: \"abcd\" }\n", QUrl(u"qrc:/flow.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        auto *field = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(field, qPrintable(component.errorString()));
        // Declared after object, so the window is destroyed first. setParentItem sets only the
        // visual parent; the unique_ptr still owns the field.
        QQuickWindow window;
        field->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Selects "bc", the characters at 1 and 2, which every row's expected text and clipboard
        // start from.
        QMetaObject::invokeMethod(field, "select", Q_ARG(int, 1), Q_ARG(int, 3));
        // A known value before each row: without it, the "bc" left by the cut row would let the
        // copy row pass even if nothing was copied.
        QGuiApplication::clipboard()->setText(u"before"_s);

        // The script holds one answer. An empty choice becomes an empty optional, which stands for
        // the menu being dismissed.
        test::ScriptedDialogPresenter presenter(
            {choice.isEmpty() ? std::optional<QString>() : std::optional<QString>(choice)});
        TextFieldMenu menu;
        menu.setField(field);
        menu.setPresenter(&presenter);
        auto *toasts = ToastCenter::of(field);
        QVERIFY(toasts);
        // waitFor spins an event loop until the coroutine has finished, so the checks below see
        // the final state.
        QCoro::waitFor(menu.run(QPointF(10, 10)));

        // Must come before constFirst, which needs a non-empty list; a failed QCOMPARE returns
        // from the test.
        QCOMPARE(presenter.menus.size(), 1);
        QStringList keys;
        for (const MenuEntry &entry : presenter.menus.constFirst())
            keys.append(entry.key);
        QCOMPARE(keys, offered);
        QCOMPARE(field->property("text").toString(), text);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QCOMPARE(toasts->shown(), !toast.isEmpty());
        if (!toast.isEmpty())
            QCOMPARE(toasts->message(), toast);
    }
};

QTEST_MAIN(TestTextFieldMenu)
#include "tst_textfieldmenu.moc"
