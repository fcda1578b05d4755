// The floor of any Qt tray program: one tray icon and one small window, and
// nothing else. The benchmarks compare Quorvel's start-up and memory with it.
// Built twice: as is, and with QUORVEL_FLOOR_CURL, where it also loads
// Debian's libcurl and initialises it as Quorvel does before its first
// transfer, so that what libcurl costs by itself is not counted as ours.
// It writes "ready" on standard output as soon as its event loop runs; with
// --quit it then leaves, otherwise it runs until it is stopped.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstring>

#ifdef QUORVEL_FLOOR_CURL
#include "floor/curl_init.h"
#endif

int main(int argc, char** argv) {
    bool quitAtStart = argc > 1 && std::strcmp(argv[1], "--quit") == 0;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
#ifdef QUORVEL_FLOOR_CURL
    InitialiseCurl();
#endif

    QPixmap picture(16, 16);
    picture.fill(Qt::darkRed);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.setToolTip("floor");
    tray.show();

    QLabel window("000.000.000.000");
    window.resize(240, 115);
    window.show();

    QTimer::singleShot(0, &app, [quitAtStart] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        if (quitAtStart) {
            QApplication::quit();
        }
    });
    return QApplication::exec();
}
