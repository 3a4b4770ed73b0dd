#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nivolo"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NIVOLO_VERSION));
    return 0;
}
