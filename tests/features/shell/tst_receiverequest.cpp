/*
 * Checks the view model behind the dialog for an incoming offer, along with the byte counts it
 * shows. Offers are built in memory, and a recorder takes the controller's place: it reports a
 * fixed current session and keeps the answers it is sent. The dialog is always made from one offer
 * while the recorder may hold another, which shows when an answer is passed on.
 */
#include "features/shell/receiverequestviewmodel.h"
#include "features/common/bytetext.h"
#include "i18n/localesettings.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace varnesk;

using Answer = ReceiveController::Answer;
using Session = std::optional<ReceiveSessionState>;
Q_DECLARE_METATYPE(Session)

namespace {

// Builds an offer from Ann with files f0, f1 and so on, each of 1280 bytes. The status keeps its
// default, which the answer rows rely on as waiting. With textMessage set, each file carries a
// preview, which makes a one-file offer read as a message.
ReceiveSessionState offer(const QString &id, int files, bool textMessage = false)
{
    ReceiveSessionState s;
    s.sessionId = id;
    s.senderAlias = u"Ann"_s;
    for (int i = 0; i < files; ++i) {
        ReceivingFile f;
        f.file.id = u"f"_s + QString::number(i);
        f.file.fileName = u"file "_s + QString::number(i) + u".txt"_s;
        f.file.size = 1280;
        f.file.fileType = FileType::text;
        if (textMessage)
            f.file.preview = u"Hello there"_s;
        s.files.append({f.file.id, f});
    }
    return s;
}

// The receive side with one session fixed for the test; answers recorded.
class RecordedAnswers : public IReceiveAnswers
{
public:
    explicit RecordedAnswers(Session current) : m_current(std::move(current)) {}
    // Reports the same session however often it is asked, even after an answer.
    Session currentSession() override { return m_current; }
    void respond(Answer answer) override { sent.append(std::move(answer)); }
    QList<Answer> sent;

private:
    Session m_current;
};

} // namespace

class TestReceiveRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero and negative counts have no size to show and give a dash.
        QTest::newRow("0") << qint64(0) << u"-"_s;
        QTest::newRow("-1") << qint64(-1) << u"-"_s;
        QTest::newRow("511") << qint64(511) << u"511 B"_s;
        // A unit takes over at half its size: 511 stays in bytes, while 512 / 1024 gives 0.5 KB.
        QTest::newRow("512") << qint64(512) << u"0.5 KB"_s;
        QTest::newRow("1023") << qint64(1023) << u"1.0 KB"_s;
        // 1280 / 1024 is exactly 1.25, a true tie, so this row tells rounding half up (1.3) from
        // rounding half to even (1.2).
        QTest::newRow("1280 rounds half up") << qint64(1280) << u"1.3 KB"_s;
        QTest::newRow("1536") << qint64(1536) << u"1.5 KB"_s;
        QTest::newRow("524288") << qint64(524288) << u"0.5 MB"_s;
        // TB is the last unit, so the number simply grows: 2^51 / 2^40 = 2048.
        QTest::newRow("2^51") << (qint64(1) << 51) << u"2048.0 TB"_s;
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << u"8388608.0 TB"_s;
    }

    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The qualifier is needed because the slot of the same name hides the free function.
        QCOMPARE(varnesk::formatBytes(bytes), text);
    }

    void texts()
    {
        LocaleSettings locale;
        // No answer is given in this test, so the receive side can be null.
        ReceiveRequestViewModel message(offer(u"a"_s, 1, true), nullptr, locale);
        QVERIFY(message.hasMessage());
        QCOMPARE(message.message(), u"Hello there"_s);
        QCOMPARE(message.title(), u"Ann sent a message"_s);

        ReceiveRequestViewModel one(offer(u"b"_s, 1), nullptr, locale);
        QVERIFY(!one.hasMessage());
        QCOMPARE(one.title(), u"Ann wants to send files"_s);
        QCOMPARE(one.countText(), u"1 files"_s);
        QCOMPARE(one.files().size(), 1);
        QCOMPARE(one.files().constFirst().toMap().value(u"size"_s).toString(), u"1.3 KB"_s);

        // The spy must exist before the locale changes, and waitFor runs the event loop until the
        // change is complete, so the signal can be counted straight after.
        QSignalSpy changed(&one, &ReceiveRequestViewModel::textsChanged);
        QCoro::waitFor(locale.setLocale(AppLocale::zhCn));
        QCOMPARE(changed.size(), 1);
        // The Chinese wording is left open: only the sender's name must stay and the English text
        // must go.
        QVERIFY2(one.title().startsWith(u"Ann"_s) && one.title() != u"Ann wants to send files"_s,
                 qPrintable(one.title()));
        QVERIFY2(!one.countText().contains(u"files"_s), qPrintable(one.countText()));
    }

    // The answer reaches the controller only while this very offer still waits.
    void answers_data()
    {
        // This is the session the receive side holds when the button is pressed; the dialog itself
        // is always for offer "a" with two files.
        QTest::addColumn<Session>("current");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("accept, waiting") << Session(offer(u"a"_s, 2)) << true << true;
        QTest::newRow("decline, waiting") << Session(offer(u"a"_s, 2)) << false << true;
        QTest::newRow("session ended") << Session() << true << false;
        ReceiveSessionState sending = offer(u"a"_s, 2);
        // The id still matches here, so comparing ids alone would wrongly deliver the answer.
        sending.status = SessionStatus::sending;
        QTest::newRow("no longer waiting") << Session(sending) << true << false;
        // A's dialog outlived its offer; B is waiting now: declining A leaves B alone.
        QTest::newRow("another offer waits") << Session(offer(u"b"_s, 1)) << false << false;
    }

    void answers()
    {
        QFETCH(Session, current);
        QFETCH(bool, accept);
        QFETCH(bool, delivered);
        LocaleSettings locale;
        // Shared with the dialog, so the test can still read what was sent.
        auto answers = std::make_shared<RecordedAnswers>(current);
        ReceiveRequestViewModel dialog(offer(u"a"_s, 2), answers, locale);
        const QList<Answer> &sent = answers->sent;
        QSignalSpy finished(&dialog, &ReceiveRequestViewModel::finished);
        accept ? dialog.accept() : dialog.decline();
        // The dialog finishes even when its answer is dropped, otherwise a stale one would stay
        // open.
        QCOMPARE(finished.size(), 1);
        if (!delivered) {
            QVERIFY(sent.isEmpty());
            return;
        }
        QCOMPARE(sent.size(), 1);
        // Accepting sends each file id with its offered name; declining sends a default Answer.
        if (accept)
            QCOMPARE(sent.constFirst(), Answer(QHash<QString, QString>{{u"f0"_s, u"file 0.txt"_s},
                                                                      {u"f1"_s, u"file 1.txt"_s}}));
        else
            QCOMPARE(sent.constFirst(), Answer());
        // A second press answers nothing more.
        dialog.accept();
        // The recorder still reports the offer as waiting, so it is the view model itself that
        // must remember having answered.
        QCOMPARE(sent.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestReceiveRequest)
#include "tst_receiverequest.moc"
