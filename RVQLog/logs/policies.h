// The three policies of a channel: which file its next record goes to.
#ifndef RVQLOG_POLICIES_H
#define RVQLOG_POLICIES_H

#include "logs/channel.h"
#include "logs/logcontext.h"

#include <QString>

// What a policy's steps decided for a record whose channel was not steady.
struct ChannelStep {
    QString strPath;            // opened afresh before the record; empty: none
    bool bBanner = false;       // a run begins in that file (local mode)
    bool bHoldFullFile = false; // the full file's own name again: held for the second
};

// Each policy is a type of two steps over a channel, which CRVLog::WriteTo
// runs: IsSteady, inline in every record's path, is true when the record
// goes to the open file as it is; Steps, out of line, does whatever else the
// record needs (archive, date change, existence test) and says which file
// to open. strName is the log's name; the clock reading is the record's.

// The steady test, the same for every policy but for two traits known at
// compile time. bDaily: the file takes only the records of the day it was
// opened on. bShared: with SharedRotation other processes archive the file
// too, so every record takes the steps, which follow them.
template <bool bDaily, bool bShared>
struct SteadyTest {
    static bool IsSteady(const LogChannel& channel, const LogContext& context,
                         const ClockReading& now)
    {
        return !(bShared && context.settings.m_bSharedRotation) && (!bDaily || channel.IsOfDay(now))
            && channel.IsSteady(now, context.settings.m_nMaxFileSize, context.settings.m_nHeartMSecs);
    }
};

// Local mode, main and debug channels (localpolicy.cpp): one daily file
// per channel in the date directory, archived beside itself at the limit.
struct LocalPolicy : SteadyTest<true, true> {
    static ChannelStep Steps(LogChannel&, const LogContext&, const QString&, const ClockReading&);
};

// Server mode, main and debug channels (serverpolicy.cpp): a new file
// named after the time of day at the first record, at the limit and at a
// change of date; nothing is archived and no banner is written, so
// SharedRotation does not apply.
struct ServerPolicy : SteadyTest<true, false> {
    static ChannelStep Steps(LogChannel&, const LogContext&, const QString&, const ClockReading&);
};

// The error and operator channels (rootpolicy.cpp): one file per log in
// the log root that collects the records of all days, archived and emptied
// at the limit.
struct RootPolicy : SteadyTest<false, true> {
    static ChannelStep Steps(LogChannel&, const LogContext&, const QString&, const ClockReading&);
};

#endif // RVQLOG_POLICIES_H
