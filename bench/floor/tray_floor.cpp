// SPDX-License-Identifier: GPL-3.0-or-later
// The tray-only floor of the desktop: a Qt application with one tray icon
// and no window, which does the job (floor/curl_job.h) once its event loop
// runs and then waits, as Quorvel does with its console hidden. Writes
// "ready" on standard output when the loop runs, then "published" (or
// "failed"); with --quit it then leaves, otherwise it runs until stopped.
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "floor/curl_job.h"

int main(int argc, char** argv) {
    const bool quitAfterJob = argc > 1 && std::strcmp(argv[1], "--quit") == 0;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InitialiseCurl();

    QPixmap picture(16, 16);
    picture.fill(Qt::darkRed);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.setToolTip("floor");
    tray.show();

    QTimer::singleShot(0, &app, [quitAfterJob] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        const bool published = PublishCheckedAddress();
        std::fputs(published ? "published\n" : "failed\n", stdout);
        std::fflush(stdout);
        if (quitAfterJob) {
            QApplication::exit(published ? 0 : 1);
        }
    });
    return QApplication::exec();
}
