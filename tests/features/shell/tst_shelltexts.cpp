/*
 * Compares the texts of two shell view models with translation keys and, for some, with literal
 * strings. A row supplies a factory that receives the locale settings and two maps from text name
 * to expected value, while shared helpers declare the columns and do the comparing.
 */
#include "features/shell/emptystateviewmodel.h"
#include "features/shell/receiverequestviewmodel.h"
#include "support/viewtexts.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

class TestShellTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each view's texts read the keys its view showed, and follow a locale change once.
    void texts_data()
    {
        addViewTextsColumns();
        QTest::newRow("no room selected")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   // This view model gets its locale after construction, so setLocale has to run
                   // before the object is handed over.
                   auto empty = std::make_unique<EmptyStateViewModel>();
                   empty->setLocale(locale);
                   return empty;
               })
            << TextsByName{{u"appName"_s, u"appName"_s},
                           {u"noRoom"_s, u"desktopShell.noGroupSelected"_s},
                           {u"noRoomHint"_s, u"desktopShell.noGroupSelectedHint"_s},
                           {u"join"_s, u"desktopShell.joinSharedGroup"_s},
                           {u"nearby"_s, u"desktopShell.nearbyDevices"_s}}
            << TextsByName{{u"dropHint"_s, u"拖放文件到此处发送"_s}, {u"dropHintDetail"_s, u"或选择左侧共享群开始聊天"_s}};
        QTest::newRow("receive request")
            << MakeViewModel([](LocaleSettings &locale) -> std::unique_ptr<QObject> {
                   // The decline and accept texts need no real offer, so an empty session and a
                   // null second argument are enough.
                   return std::make_unique<ReceiveRequestViewModel>(ReceiveSessionState{}, nullptr, locale);
               })
            << TextsByName{{u"decline"_s, u"chat.receiveRequest.decline"_s},
                           {u"accept"_s, u"chat.receiveRequest.accept"_s}}
            << TextsByName();
    }

    void texts() { compareViewTexts(); }
};

QTEST_MAIN(TestShellTexts)
#include "tst_shelltexts.moc"
