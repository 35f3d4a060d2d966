// A Qt C++ host that logs beside its own executable, as a deployed program
// does:
//
//   /opt/app/rvqlog-qt-hello   ->   /opt/app/Log/DATE/QtHello.log
//
// Its debug record is dropped: no Debug.ini beside the program switches
// debug records on.
#include <rvqlog.h>

#include <QCoreApplication>
#include <QString>

namespace {

void Log(int nLogType, const QString& strText)
{
    WriteLog("QtHello", nLogType, strText.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    // Linked to the program, the library was loaded before app existed and
    // could not ask it for the application's folder; hand the folder over.
    InitialAndLogPath("QtHello", 0, QCoreApplication::applicationDirPath().toUtf8().constData());

    Log(ELT_Log_Common, QStringLiteral("started as %1").arg(QCoreApplication::applicationName()));
    Log(ELT_Log_KeyDown, QStringLiteral("F5 pressed"));
    Log(ELT_Log_Debug, QStringLiteral("dropped: Debug.ini does not switch debug records on"));
    Log(ELT_Log_ALL, QStringLiteral("多行记录：第一行\n第二行"));
    return 0;
}
