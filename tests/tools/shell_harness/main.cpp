// The narrow-screen shell in a window of a given size over the harness's rooms, for the window
// test and for looking at it by hand:
//   varnesk_shell_harness [--size WxH] [--dark] [--loading | --failed]
// It prints "ready", "selected ID" and "drawer opened/closed"; to "where A/B" on its standard
// input (object names from the outside in) it answers "at A/B X Y", the centre of that item on
// the screen, or "none A/B" when no such item is shown.
#include "features/shell/mobileshellviewmodel.h"
#include "tools/shell_harness/shellharness.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace varnesk::test;

namespace {

class DrawerReporter : public QObject
{
    Q_OBJECT

public:
    explicit DrawerReporter(QTextStream &out) : m_out(out) {}

public Q_SLOTS:
    void opened() { m_out << "drawer opened" << Qt::endl; }
    void closed() { m_out << "drawer closed" << Qt::endl; }

private:
    QTextStream &m_out;
};

class WhereAnswerer : public QObject
{
    Q_OBJECT

public:
    WhereAnswerer(ShellHarness &harness, QTextStream &out) : m_harness(harness), m_out(out)
    {
        // Unbuffered: a second line read ahead would wait unseen by the notifier.
        m_in.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered);
        connect(&m_notifier, &QSocketNotifier::activated, this, &WhereAnswerer::read);
        // Answered after the next frame: a polish may still move what has just come.
        connect(&harness.window(), &QQuickWindow::frameSwapped, this, &WhereAnswerer::answer,
                Qt::QueuedConnection);
    }

private:
    void read()
    {
        const QByteArray line = m_in.readLine();
        if (line.isEmpty()) {
            m_notifier.setEnabled(false);
            return;
        }
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.startsWith(u"where "_s))
            return;
        m_pending.append(text.mid(6).trimmed());
        m_harness.window().update();
    }

    void answer()
    {
        for (const QString &path : std::exchange(m_pending, {})) {
            const QStringList names = path.split(u'/');
            QQuickItem *item = m_harness.item(names.constFirst());
            for (const QString &name : names.sliced(1))
                item = item ? findItem(item, name) : nullptr;
            if (!item || !item->isVisible()) {
                m_out << "none " << path << Qt::endl;
                continue;
            }
            const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            m_out << "at " << path << ' ' << at.x() << ' ' << at.y() << Qt::endl;
        }
    }

    ShellHarness &m_harness;
    QTextStream &m_out;
    QFile m_in;
    QSocketNotifier m_notifier{STDIN_FILENO, QSocketNotifier::Read};
    QStringList m_pending;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"size"_s, u"Window size"_s, u"WxH"_s, u"800x600"_s});
    parser.addOption({u"dark"_s, u"Dark theme"_s});
    parser.addOption({u"loading"_s, u"The rooms list never loads"_s});
    parser.addOption({u"failed"_s, u"The rooms list fails"_s});
    parser.process(app);

    HarnessOptions options;
    const QStringList size = parser.value(u"size"_s).split(u'x');
    if (size.size() == 2)
        options.size = QSize(size.at(0).toInt(), size.at(1).toInt());
    options.dark = parser.isSet(u"dark"_s);
    options.mode = parser.isSet(u"failed"_s)    ? HarnessRoomsMode::failed
                 : parser.isSet(u"loading"_s) ? HarnessRoomsMode::loading
                                                : HarnessRoomsMode::store;
    options.rooms = demoRooms();
    ShellHarness harness(options);
    harness.window().setTitle(u"Shell harness"_s);
    QTextStream out(stdout);
    if (!harness.ready()) {
        out << "error: " << harness.error() << Qt::endl;
        return 1;
    }
    // The window test follows the harness through what it prints.
    auto *shell = qobject_cast<varnesk::MobileShellViewModel *>(harness.viewModel());
    const auto report = [shell, &out] { out << "selected " << shell->selectedRoomId() << Qt::endl; };
    QObject::connect(shell, &varnesk::MobileShellViewModel::selectionChanged, &app, report);
    DrawerReporter drawer(out);
    QObject *slideIn = harness.shell()->property("drawer").value<QObject *>();
    QObject::connect(slideIn, SIGNAL(opened()), &drawer, SLOT(opened()));
    QObject::connect(slideIn, SIGNAL(closed()), &drawer, SLOT(closed()));
    WhereAnswerer where(harness, out);
    out << "ready" << Qt::endl;
    report();
    return app.exec();
}

#include "main.moc"
