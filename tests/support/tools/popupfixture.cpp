// Stock buttons in a window, in an open popup and in a dialog's footer, some forwarding their
// accessible press action as the application's buttons do. Prints "clicked NAME" when one is
// clicked, so that a test sees what an accessible action did.

#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        std::fprintf(stdout, "%s\n", qPrintable(message));
        std::fflush(stdout);
    });
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls.Basic

ApplicationWindow {
    width: 480
    height: 360
    visible: true
    title: "Popup fixture"

    Button {
        text: "Window"
        onClicked: console.log("clicked " + text)
        Accessible.onPressAction: clicked()
    }
    Popup {
        x: 300
        y: 10
        visible: true
        Column {
            Button {
                text: "Popup"
                onClicked: console.log("clicked " + text)
                Accessible.onPressAction: clicked()
            }
            Button {
                text: "Stock"
                onClicked: console.log("clicked " + text)
            }
        }
    }
    Dialog {
        title: "Fixture dialog"
        anchors.centerIn: parent
        visible: true
        modal: true
        footer: Row {
            padding: 8
            Button {
                text: "Footer"
                onClicked: console.log("clicked " + text)
                Accessible.onPressAction: clicked()
            }
        }
        onOpened: console.log("opened")
    }
}
)");
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}
