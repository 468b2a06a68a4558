// Raises one room message as a desktop notification through the application's own service and
// backend, for the screenshot script (a notification server must own the name on the session
// bus):  varnesk_notifytool TITLE BODY
#include "platform/localnotificationservice.h"
#include "platform/notificationbackend.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: varnesk_notifytool TITLE BODY\n");
        return 2;
    }
    varnesk::LocalNotificationService service(varnesk::createNotificationBackend());
    auto shown = service.showRoomMessage(args[1], args[2], u"screens-room"_s);
    QCoro::waitFor(std::move(shown));
    return service.isAvailable() ? 0 : 1;
}
