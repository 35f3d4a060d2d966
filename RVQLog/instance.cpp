// The library's global objects, in one file so that their order is fixed:
// the banner text and the diagnostics' category are built before theApp
// and destroyed after it.
#include "crvapp.h"
#include "diagnostics.h"
#include "recordformat.h"

const QLoggingCategory gcatDiagnostics("rvqlog");

const QString gstrFirstChar = QString::fromLatin1(gszFirstChar.data(), int(gszFirstChar.size()));

CRVApp theApp;
