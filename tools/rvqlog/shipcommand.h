// "rvqlog ship": the records of a log tree into the fleet store.
#ifndef RVQLOG_TOOL_SHIPCOMMAND_H
#define RVQLOG_TOOL_SHIPCOMMAND_H

#include <QStringList>

// The arguments after "ship"; returns the exit status.
int ShipCommand(const QStringList& args);

#endif // RVQLOG_TOOL_SHIPCOMMAND_H
