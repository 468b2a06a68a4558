// Part files across a crash and a quit: a device process, this executable in the role
// "transfers", receives LAN files and downloads room attachments on loopback, and is killed
// with SIGKILL or asked to quit while some of them are under way. Afterwards only its own part
// files may go, in every folder it writes; finished files and the user's files of the same
// name form stay.

#ifndef Q_MOC_RUN // moc cannot parse the concepts header the provider headers pull in
#include "core/filesaver.h"
#include "core/group/groupmemberservice.h"
#include "core/group/grouproomservice.h"
#include "core/memberfixture.h"
#include "providers/databaseproviders.h"
#include "providers/grouproomproviders.h"
#include "providers/lanfixture.h"
#include "providers/receiveproviders.h"
#include "providers/serverproviders.h"
#include "support/awaitresult.h"
#include "support/fakeowner.h"
#include "support/memberidentity.h"
#include "support/netns.h"
#include "support/rawhttpclient.h"
#include "support/tempenv.h"
#endif

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtTest>

#include <qcoro/qcorotimer.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace varnesk;
using namespace varnesk::test;

namespace {

const QString roomId = u"6d1f7a52-3c1e-4a55-9b1e-0b8c2d6f4e01"_s;
const QString finishedAttachment = u"6d1f7a52-3c1e-4a55-9b1e-0b8c2d6f4e02"_s;
const QString cutAttachment = u"6d1f7a52-3c1e-4a55-9b1e-0b8c2d6f4e03"_s;
const QString cachedUpload = u"6d1f7a52-3c1e-4a55-9b1e-0b8c2d6f4e04"_s;

// The saver gathers up to 4 MiB before it writes (direct writes go whole buffers at a time): a
// transfer this far along has bytes on the disk.
constexpr qint64 sentBytes = 6 * 1024 * 1024;
constexpr qint64 fullBytes = 16 * 1024 * 1024;
constexpr int limitMs = 60'000;

// A name of the saver's temporary form, of a process that has ended.
QString partForm(const QString &name, const QString &pid)
{
    return u'.' + name + u'.' + pid + u"_1797512175316738.part"_s;
}

QString inboxFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + u"/inbox"_s;
}

QString downloadFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u"/Varnesk/"_s + roomId;
}

// This device's providers with settings, kept off the network: discovery never runs.
std::unique_ptr<ProviderContainer> deviceContainer(const SettingsState &settings)
{
    return receiverContainer(settings, {}, false,
                             {discoveryServiceProvider.overrideWith([] { return std::make_shared<NoDiscovery>(); }),
                              nearbyDevicesProvider.overrideWithValue(AsyncValue<QList<Device>>::data({}))});
}

SettingsState deviceSettings()
{
    SettingsState settings;
    settings.alias = u"Receiver"_s;
    settings.port = freePortRun(10);
    settings.https = false;
    settings.destination = inboxFolder();
    settings.receiveConfirmPolicy = ReceiveConfirmPolicy::autoSaveAll;
    return settings;
}

// A source of count bytes that then waits for ever.
ChunkSource stalling(qint64 count)
{
    auto left = std::make_shared<qint64>(count);
    return [left]() -> QCoro::Task<std::optional<QByteArray>> {
        if (*left > 0) {
            const qint64 n = std::min<qint64>(*left, 256 * 1024);
            *left -= n;
            co_return QByteArray(n, 'p');
        }
        co_await QCoro::sleepFor(std::chrono::hours(1));
        co_return std::nullopt;
    };
}

// The hidden part files of folder whose names hold token, with bytes in them.
QStringList partFilesOf(const QString &folder, const QString &token)
{
    QStringList found;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (name.startsWith(u'.') && name.endsWith(u".part"_s) && name.contains(token)
            && QFileInfo(dir.filePath(name)).size() > 0)
            found << dir.filePath(name);
    }
    return found;
}

// The role: one device on loopback in the home it was given. Arguments: the ended process id
// that the finished files' names carry. Prints "ready" once every transfer is where the test
// wants it, then runs until killed or until "quit" arrives on its standard input.
int transfers(const QStringList &arguments)
{
    QStandardPaths::setTestModeEnabled(true);
    selectSqliteBinding();
    const QString ended = arguments.value(0);
    const QString pid = QString::number(QCoreApplication::applicationPid());

    // The room's owner: one attachment whole, one cut off mid-way.
    auto *owner = new FakeOwner(1);
    MemberFixture::serveRoom(*owner);
    const QByteArray whole = "finished attachment";
    owner->handle("GET", ownerroute::download, [whole](HttpRequest &request, const FakeOwner::Request &recorded) -> QCoro::Task<void> {
        if (recorded.path.contains(finishedAttachment.toUtf8())) {
            auto answering = request.respond(200, whole, "application/octet-stream");
            co_await std::move(answering);
            co_return;
        }
        auto answering = request.respondStream(200, {{"content-type", "application/octet-stream"}}, stalling(sentBytes),
                                               fullBytes);
        co_await std::move(answering);
    });

    auto container = deviceContainer(deviceSettings());
    const auto server = startServer(*container);
    if (!server)
        return 2;

    // LAN files: one whole under a name of the temporary form, two cut off mid-way.
    RawHttpClient offer(quint16(server->port));
    if (!offer.connect())
        return 3;
    QByteArray body = offerBody({whole.size(), fullBytes, fullBytes}, {sha256Hex(whole)});
    body.replace("file0.bin", partForm(u"report.pdf"_s, ended).toUtf8());
    const auto answer = offer.request("POST", "/api/trelvo/v2/prepare-upload", body);
    if (!answer || answer->status != 200)
        return 4;
    const Json session = Json::parse(answer->body.toStdString());
    const auto target = [&](const char *file) -> QByteArray {
        return "/api/trelvo/v2/upload?sessionId=" + QByteArray::fromStdString(session["sessionId"].get<std::string>())
               + "&fileId=" + file + "&token=" + QByteArray::fromStdString(session["files"][file].get<std::string>());
    };
    RawHttpClient finished(quint16(server->port));
    if (!finished.connect())
        return 5;
    const auto saved = finished.request("POST", target("f0"), whole);
    if (!saved || saved->status != 200)
        return 5;
    std::vector<std::unique_ptr<RawHttpClient>> uploads;
    for (const char *file : {"f1", "f2"}) {
        uploads.push_back(std::make_unique<RawHttpClient>(quint16(server->port)));
        if (!uploads.back()->connect())
            return 6;
        uploads.back()->send("POST " + target(file) + " HTTP/1.1\r\nhost: x\r\ncontent-length: "
                             + QByteArray::number(fullBytes) + "\r\n\r\n" + QByteArray(sentBytes, 'u'));
    }

    // Attachments of a joined room: one whole under a name of the temporary form, one cut off.
    const auto db = container->read(appDatabaseProvider);
    storeJoinedRoom(*db, roomId, *owner);
    awaitResult(db->upsertAttachment(RoomAttachmentsCompanion::insert(
        roomId, finishedAttachment, u"m1"_s, partForm(u"notes.txt"_s, ended), whole.size(), QString::fromLatin1(sha256Hex(whole)))));
    awaitResult(db->upsertAttachment(
        RoomAttachmentsCompanion::insert(roomId, cutAttachment, u"m2"_s, u"film.mkv"_s, fullBytes, QString(64, u'0'))));
    const auto members = container->read(groupMemberServiceProvider);
    awaitResult(members->refreshOwnerEndpoints({ownerDevice(*owner)}));
    awaitResult(members->downloadAttachment(finishedAttachment, roomId));
    auto cut = members->downloadAttachment(cutAttachment, roomId);

    // An upload to a room this device owns, cut off on its way into the owner's cache.
    auto caching = saveFile(roomCacheFolder(roomId), u"photo.jpg"_s, fullBytes, std::nullopt, stalling(sentBytes), {},
                            std::nullopt, u'.' + cachedUpload + u".part"_s);

    const bool placed = QTest::qWaitFor(
        [&] {
            return partFilesOf(inboxFolder(), pid).size() == 2 && partFilesOf(downloadFolder(), pid).size() == 1
                   && partFilesOf(roomCacheFolder(roomId), cachedUpload).size() == 1
                   && QFile::exists(QDir(downloadFolder()).filePath(partForm(u"notes.txt"_s, ended)));
        },
        limitMs);
    if (!placed)
        return 7;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char line[16];
        const ssize_t n = ::read(0, line, sizeof line);
        if (n <= 0 || QByteArray(line, n).startsWith("quit")) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int role(const QString &name, const QStringList &arguments)
{
    return name == u"transfers"_s ? transfers(arguments) : 1;
}

// Which of the files a scenario leaves; rows are "folder/kind".
using Outcome = QHash<QString, bool>;

} // namespace

class TestPartFiles : public QObject
{
    Q_OBJECT

    QHash<QString, Outcome> m_outcomes;

    // Runs the device to the point where its transfers are under way and ends it: "kill" with
    // SIGKILL, then a start in the same home; "quit" through its event loop.
    Outcome run(const QString &how)
    {
        Outcome outcome;
        TempEnv env;
        QProcess gone;
        gone.start(u"true"_s, {});
        gone.waitForFinished();
        const QString ended = QString::number(gone.processId());

        // The user's own files of the temporary form, in every folder the device writes to.
        const QString userName = partForm(u"holiday.jpg"_s, ended);
        for (const QString &folder : {inboxFolder(), downloadFolder()}) {
            QDir().mkpath(folder);
            QFile file(QDir(folder).filePath(userName));
            if (!file.open(QIODevice::WriteOnly) || file.write("the user's") != 10)
                return {};
        }

        QProcess device;
        device.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        device.start(QCoreApplication::applicationFilePath(), roleArguments(u"transfers"_s, {ended}));
        if (!waitForLine(device, [](const QString &line) { return line == u"ready"_s; }, limitMs * 2)) {
            qWarning() << "the device did not get ready:" << device.exitCode();
            return {};
        }
        const QString pid = QString::number(device.processId());
        const QStringList ourReceives = partFilesOf(inboxFolder(), pid);
        const QString ourDownload = partFilesOf(downloadFolder(), pid).value(0);
        const QString ourCache = partFilesOf(roomCacheFolder(roomId), cachedUpload).value(0);
        if (ourReceives.size() != 2 || ourDownload.isEmpty() || ourCache.isEmpty())
            return {};

        if (how == u"kill"_s) {
            ::kill(pid_t(device.processId()), SIGKILL);
            device.waitForFinished(limitMs);
            // A file that took the path of one of ours after the crash is not ours.
            QFile::remove(ourReceives.at(1));
            QFile replacement(ourReceives.at(1));
            if (!replacement.open(QIODevice::WriteOnly) || replacement.write("another file") != 12)
                return {};
            replacement.close();
            // The next start: the receiver and the rooms each clear what the record holds.
            auto container = deviceContainer(deviceSettings());
            if (!startServer(*container))
                return {};
            const QFuture<QStringList> removed = container->read(receiveControllerProvider)->leftoversRemoved();
            if (!QTest::qWaitFor([&] { return removed.isFinished(); }, limitMs))
                return {};
            awaitResult(container->read(groupRoomServiceProvider)->removeLeftoverPartFiles());
            outcome.insert(u"receive/replaced"_s, QFile::exists(ourReceives.at(1)));
        } else {
            device.write("quit\n");
            device.closeWriteChannel();
            if (!device.waitForFinished(limitMs))
                return {};
        }
        outcome.insert(u"receive/ours"_s, QFile::exists(ourReceives.at(0)));
        outcome.insert(u"downloads/ours"_s, QFile::exists(ourDownload));
        outcome.insert(u"cache/ours"_s, QFile::exists(ourCache));
        outcome.insert(u"receive/finished"_s, QFile::exists(QDir(inboxFolder()).filePath(partForm(u"report.pdf"_s, ended))));
        outcome.insert(u"downloads/finished"_s,
                       QFile::exists(QDir(downloadFolder()).filePath(partForm(u"notes.txt"_s, ended))));
        outcome.insert(u"receive/user's"_s, QFile::exists(QDir(inboxFolder()).filePath(userName)));
        outcome.insert(u"downloads/user's"_s, QFile::exists(QDir(downloadFolder()).filePath(userName)));
        return outcome;
    }

private Q_SLOTS:
    void initTestCase() { selectSqliteBinding(); }

    void onlyOurPartFilesGo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("kept");
        for (const QString &how : {u"kill"_s, u"quit"_s}) {
            const auto row = [&](const QString &file, bool kept) {
                QTest::newRow(qPrintable(how + u": "_s + file)) << how << file << kept;
            };
            for (const QString &folder : {u"receive"_s, u"downloads"_s, u"cache"_s})
                row(folder + u"/ours"_s, false);
            for (const QString &folder : {u"receive"_s, u"downloads"_s}) {
                row(folder + u"/finished"_s, true);
                row(folder + u"/user's"_s, true);
            }
            if (how == u"kill"_s)
                row(u"receive/replaced"_s, true);
        }
    }

    void onlyOurPartFilesGo()
    {
        QFETCH(QString, how);
        QFETCH(QString, file);
        QFETCH(bool, kept);
        if (!m_outcomes.contains(how))
            m_outcomes.insert(how, run(how));
        const Outcome &outcome = m_outcomes[how];
        QVERIFY2(outcome.contains(file), "the device's run did not come that far");
        QCOMPARE(outcome.value(file), kept);
    }
};

VARNESK_TEST_MAIN_WITH_ROLES(TestPartFiles, role)
#include "tst_partfiles.moc"
