// The application as it starts for a user, with a probe on its main window for window tests:
// standard input and output speak the probe's questions and answers (tools/window_probe).
#include "app/entrypoint.h"
#include "app/linux/linuxhost.h"
#include "tools/window_probe/windowprobe.h"

#include <QQuickWindow>

int main(int argc, char **argv)
{
    QTextStream out(stdout);
    return varnesk::runLinuxHost(argc, argv, [&out](varnesk::EntryPoint &entry) {
        if (QQuickWindow *window = entry.mainWindow()) {
            new varnesk::test::WindowProbe(*window, out);
            out << "probe ready" << Qt::endl;
        } else {
            out << "probe: no main window" << Qt::endl;
        }
    });
}
