// The modes the log tree is made with, chosen once per load.
#ifndef RVQLOG_TREEMODES_H
#define RVQLOG_TREEMODES_H

#include <sys/types.h>

struct TreeModes {
    mode_t dirMode;  // for mkdir
    mode_t fileMode; // for open(O_CREAT)
    // True by default: the process's umask is set to 0 at load, so that
    // the tree comes out 0777/0666 and every user can write it. False when
    // the operator chose modes: the host's umask then stays as it is and
    // applies to them, as to any file the host makes.
    bool clearUmask;
};

// From RVQLOG_TREE_MODE, read at the first call (the library's load):
//   unset or empty -> 0777/0666, umask cleared (the shared tree)
//   "0750"         -> directories 0750, files 0640 (the same bits without x)
//   "0770,0660"    -> directories 0770, files 0660
// Octal digits only; directories take 01777 at most (mkdir keeps the
// sticky bit; a set-group-ID bit comes from the parent directory, never
// from mkdir), files 0666. Any other value is reported ("目录树权限无效："
// and the value) and gives 0777/0666 under the host's own umask.
const TreeModes& GetTreeModes();

#endif // RVQLOG_TREEMODES_H
