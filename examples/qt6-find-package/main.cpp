// A Qt 6 host that logs beside its own executable and sends its Qt
// messages into the same log:
//
//   /opt/app/rvqlog-qt6-hello   ->   /opt/app/Log/DATE/Qt6Hello.log
//                                    /opt/app/Log/Qt6Hello_Error.log
//
// qDebug() messages, the library's own among them, are debug records:
// dropped, as no Debug.ini beside the program switches them on.
#include <rvqlog_qt.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>

#include <string>

Q_LOGGING_CATEGORY(lcDoor, "door")

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt messages from here on are records of Qt6Hello; the terminal
    // still shows them through the handler that was there before.
    rvqlog::InstallQtMessageHandler("Qt6Hello", rvqlog::QtMessageCategory);

    // Linked to the program, the library was loaded before app existed:
    // hand it the application's folder.
    InitialAndLogPath("Qt6Hello", 0, QCoreApplication::applicationDirPath().toUtf8().constData());

    const rvqlog::Log log("Qt6Hello");
    log.Common(QStringLiteral("started as %1").arg(QCoreApplication::applicationName()));
    log.KeyDown("F5 pressed");
    log.Operator(std::string("door opened by ") + "admin");
    qInfo("ready");
    qCWarning(lcDoor, "door left open");
    qDebug("dropped: debug records are off");
    return 0;
}
