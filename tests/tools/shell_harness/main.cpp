// The narrow-screen shell in a window of a given size over the harness's rooms, for the window
// test and for looking at it by hand:
//   varnesk_shell_harness [--size WxH] [--dark] [--loading | --failed]
// It prints "ready", "selected ID" and "drawer opened/closed", and answers the window probe's
// questions on its standard input ("where A/B", "text T"; see tools/window_probe).
#include "features/shell/mobileshellviewmodel.h"
#include "tools/shell_harness/shellharness.h"
#include "tools/window_probe/windowprobe.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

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
    new WindowProbe(harness.window(), out);
    out << "ready" << Qt::endl;
    report();
    return app.exec();
}

#include "main.moc"
