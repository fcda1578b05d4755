// The floor of any Qt tray program: one tray icon and one small window, and
// nothing else. The benchmarks compare Quorvel's start-up and memory with it.
// With --quit it leaves as soon as its event loop runs, so its start-up can be
// timed as a whole process.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstring>

int main(int argc, char** argv) {
    bool quitAtStart = argc > 1 && std::strcmp(argv[1], "--quit") == 0;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap picture(16, 16);
    picture.fill(Qt::darkRed);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.setToolTip("floor");
    tray.show();

    QLabel window("000.000.000.000");
    window.resize(240, 115);
    window.show();

    if (quitAtStart) {
        QTimer::singleShot(0, &app, &QApplication::quit);
    }
    return QApplication::exec();
}
