// The library's global objects, in one file so that their order is fixed:
// the banner text and the diagnostics' category are built before theApp
// and destroyed after it; the lifetime is built after theApp and destroyed
// before it, so that no call runs while theApp goes.
#include "crvapp.h"
#include "runtime/diagnostics.h"
#include "runtime/lifetime.h"
#include "format/recordformat.h"

const QLoggingCategory gcatDiagnostics("rvqlog");

const QString gstrFirstChar = QString::fromLatin1(gszFirstChar.data(), int(gszFirstChar.size()));

CRVApp theApp;
LibraryLifetime theLifetime;
