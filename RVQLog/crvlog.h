// CRVLog: one named log and its four channels.
#ifndef RVQLOG_CRVLOG_H
#define RVQLOG_CRVLOG_H

#include "clock.h"
#include "logfile.h"

#include <QByteArray>
#include <QString>

#include <string_view>

// One registered log. Main and debug records go to daily files in the date
// directory (local mode) or to time-named files there (server mode); error
// and operation records also go to NAME_Error.log and NAME_Operator.log in
// the log root. Every call comes from CRVApp under its registry lock; the
// object has no lock of its own.
class CRVLog {
public:
    CRVLog();

    // Stores the name, the mode (0 local, else server) and the merge switch
    // (not 0: debug records go to the main file). Opens nothing. Returns 1.
    int Initial(const QString& strLogName, int nServerLog, int nMergeDebugLog);
    // Routes one record, UTF-8 text without prefix, to its channels. Returns 1.
    int WriteLog(int nLogType, std::string_view strLog);
    // Closes the four files. Returns 1.
    int Release();

    // True when szName (UTF-8 as stored, see Utf8Arg) is this log's name.
    bool HasName(std::string_view szName) const;

    QString m_strLogName;
    int m_nServerLog;
    int m_nMergeDebugLog;

private:
    CRVLog(const CRVLog&);
    CRVLog& operator=(const CRVLog&);

    // The members of the main or the debug channel, for the writers they share.
    struct DatedChannel {
        LogFile& file;
        QString& strPath;
        QString& strDay;
        qint64& tCheck;
        qint64& nFullFileSecond;
        const QString& strTag;
        int nLogType;
    };
    // The members of the error or the operator channel.
    struct RootChannel {
        LogFile& file;
        QString& strPath;
        qint64& tCheck;
        qint64& nFullFileSecond;
        int nLogType;
    };

    int WriteCommLog(int nLogType, std::string_view strLog);
    int WriteCommLogServer(int nLogType, std::string_view strLog);
    int WriteDebugLog(std::string_view strLog);
    int WriteDebugLogServer(std::string_view strLog);
    int WriteErrorLog(std::string_view strLog);
    int WriteOperatorLog(std::string_view strLog);

    // The channel views, built in one place for the writers that share them.
    DatedChannel MainChannel(int nLogType);
    DatedChannel DebugChannel();

    int WriteLocal(DatedChannel ch, std::string_view strLog);
    int WriteServer(DatedChannel ch, std::string_view strLog);
    int WriteRoot(RootChannel ch, std::string_view strLog);
    bool OpenChannelFile(LogFile& file, const QString& strPath);
    bool ArchiveFile(LogFile& file, const QString& strArchivePath);
    static bool KeepsFullFile(qint64 nFullFileSecond, const ClockReading& now);

    ClockReading GetPCCurrentTime();
    QString GetLogPath(const QString& strDate, const QString& strTag);
    QString GetLogPath(const QString& strDate, const QString& strTime, const QString& strTag,
                       bool bFirst);
    QString GetErrorPath(const QString& strTime);
    QString GetOperatorPath(const QString& strTime);

    QByteArray m_baLogName; // m_strLogName in UTF-8, for the lookup per record
    QString m_strFilePathLog;
    QString m_strFilePathDebug;
    QString m_strFilePathError;
    QString m_strFilePathOperator;
    QString m_strLogDay;
    QString m_strDebugDay;
    LogFile m_fileLog;
    LogFile m_fileDebug;
    LogFile m_fileError;
    LogFile m_fileOperator;
    // Milliseconds since the epoch of the last open or existence test.
    qint64 m_tCheckFileLogLastTime;
    qint64 m_tCheckFileDebugLastTime;
    qint64 m_tCheckFileErrorLastTime;
    qint64 m_tCheckFileOperatorLastTime;
    // The second (since the epoch) in which the channel's full file could
    // not be replaced by a new one, -1 when none: an archive step failed
    // (local mode) or the rollover name was the full file's own (server
    // mode). Names carry the time to the second, so every further try
    // within that second would meet the same name again.
    qint64 m_nFullFileSecondLog = -1;
    qint64 m_nFullFileSecondDebug = -1;
    qint64 m_nFullFileSecondError = -1;
    qint64 m_nFullFileSecondOperator = -1;
    LocalClock m_clock;
};

#endif // RVQLOG_CRVLOG_H
