/*
 * Checks the model behind the room's command buttons: four rows in a fixed order, whose shown and
 * enabled flags follow setState and whose texts follow setTexts. Each test builds its own model
 * and reads it back by role through data(), as a view would, while QAbstractItemModelTester
 * watches for breaches of the item model contract. The two flags of every row are folded into one
 * short string, so a whole state is compared at once.
 */
#include "features/chat/roomcommandlistmodel.h"

#include "gen/texts.h"
#include "i18n/translations.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Command = RoomCommandListModel::Command;

namespace {

// One letter per row in order: 'v' shown and available, 'd' shown but disabled, '-' hidden.
QString looks(const RoomCommandListModel &model)
{
    QString out;
    for (int i = 0; i < model.rowCount(); ++i) {
        // Shown is asked before enabled, so a hidden row gives '-' whatever its enabled flag says.
        const QModelIndex at = model.index(i);
        if (!model.data(at, RoomCommandListModel::ShownRole).toBool())
            out += u'-';
        else
            out += model.data(at, RoomCommandListModel::EnabledRole).toBool() ? u'v' : u'd';
    }
    return out;
}

} // namespace

class TestRoomCommandListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows stand in the header's order and keep their number whatever the header offers.
    void rowsFollowTheHeader_data()
    {
        QTest::addColumn<bool>("hasRoom");
        QTest::addColumn<bool>("showLeave");
        QTest::addColumn<bool>("showSettings");
        QTest::addColumn<QString>("expected");
        // The letters stand for device list, invite, settings and leave. Without a room the first
        // two stay visible but disabled, while the other two depend on their own flags alone.
        QTest::newRow("no room") << false << false << false << u"dd--"_s;
        QTest::newRow("no room, narrow shell") << false << false << true << u"ddv-"_s;
        QTest::newRow("owned room") << true << false << false << u"vv--"_s;
        QTest::newRow("joined room") << true << true << false << u"vv-v"_s;
        QTest::newRow("joined room, narrow shell") << true << true << true << u"vvvv"_s;
    }
    void rowsFollowTheHeader()
    {
        QFETCH(bool, hasRoom);
        QFETCH(bool, showLeave);
        QFETCH(bool, showSettings);
        QFETCH(QString, expected);
        RoomCommandListModel model;
        // Declared after the model, so it is destroyed before it. In this mode a breach fails the
        // running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setState({hasRoom, showLeave, showSettings});
        QCOMPARE(looks(model), expected);
        // Hidden rows are read too: a command is hidden by its role and not removed, so row 3 is
        // leave in every state of the table.
        QList<Command> commands;
        for (int i = 0; i < model.rowCount(); ++i)
            commands.append(model.data(model.index(i), RoomCommandListModel::CommandRole).value<Command>());
        QCOMPARE(commands,
                 (QList<Command>{Command::DeviceList, Command::Invite, Command::Settings, Command::Leave}));
        QCOMPARE(model.data(model.index(3), RoomCommandListModel::DestructiveRole).toBool(), true);
        QCOMPARE(model.data(model.index(0), RoomCommandListModel::DestructiveRole).toBool(), false);
    }

    // A change tells the view of the rows it touched only; the same state again tells nothing.
    void changesNameTheirRows()
    {
        RoomCommandListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setState({true, false, false});
        // Attached after the first setState, so the changes that call brings are not counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Only the leave flag differs from the state before, hence one signal, for row 3.
        model.setState({true, true, false});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 3);
        model.setState({true, true, false});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(looks(model), u"vv-v"_s);
    }

    // The buttons' texts (their tooltips and accessible names) are the locale's.
    void textsAreTheLocales_data()
    {
        QTest::addColumn<int>("locale");
        QTest::newRow("English") << int(AppLocale::en);
        QTest::newRow("Chinese") << int(AppLocale::zhCn);
    }
    void textsAreTheLocales()
    {
        QFETCH(int, locale);
        const auto built = buildTranslations(AppLocale(locale));
        // A reference into built, which has to live as long as the texts are used.
        const Translations &texts = *built;
        RoomCommandListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setTexts(texts);
        QStringList shown;
        for (int i = 0; i < model.rowCount(); ++i)
            shown.append(model.data(model.index(i), RoomCommandListModel::TextRole).toString());
        QCOMPARE(shown,
                 (QStringList{texts.text(TextKey::chatDeviceList),
                              texts.text(TextKey::desktopShellRoomInviteGenerateQrCode),
                              texts.text(TextKey::chatSettings), texts.text(TextKey::chatLeaveSharedGroup)}));
        // The comparison above would also hold if both sides were empty, so an empty text is ruled
        // out here.
        QVERIFY(!shown.contains(QString()));
    }
};

QTEST_MAIN(TestRoomCommandListModel)
#include "tst_roomcommandlistmodel.moc"
