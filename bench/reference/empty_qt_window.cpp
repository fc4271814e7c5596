// The reference of the start-up and idle figures: a Qt 6 Widgets program that shows one empty
// top-level window of the main window's default size and waits, doing nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Empty window");
    window.resize(800, 600);
    window.show();
    return app.exec();
}
