// The library's global objects, in one file so that their order is fixed:
// the banner text is built before theApp and destroyed after it.
#include "crvapp.h"
#include "recordformat.h"

const QString gstrFirstChar = QString::fromLatin1(gszFirstChar.data(), int(gszFirstChar.size()));

CRVApp theApp;
