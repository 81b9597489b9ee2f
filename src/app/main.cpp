// The program block: until the main window exists it starts what stands.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexo-Mail"));
    QLabel label(QStringLiteral("Vexo-Mail"));
    label.setObjectName(QStringLiteral("Form1"));
    label.resize(320, 120);
    label.show();
    return app.exec();
}
