// The room owner's minute of hostile load (the soak test) with its goals held: every info call
// answered within a second, the owner's resident memory back to within a fifth of where it
// began. The soak prints its figures; this exits with its result.
#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QProcess soak;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VARNESK_SOAK_GOALS"_s, u"1"_s);
    soak.setProcessEnvironment(env);
    soak.setProcessChannelMode(QProcess::ForwardedChannels);
    soak.start(QString::fromUtf8(VARNESK_SOAK_TEST), {});
    // The soak bounds itself; its own limit is ten minutes.
    if (!soak.waitForStarted() || !soak.waitForFinished(-1)) {
        std::fprintf(stderr, "bench_room_soak: could not run %s\n", VARNESK_SOAK_TEST);
        return 1;
    }
    std::printf("goals %s\n", soak.exitStatus() == QProcess::NormalExit && soak.exitCode() == 0 ? "held" : "missed");
    return soak.exitStatus() == QProcess::NormalExit ? soak.exitCode() : 1;
}
