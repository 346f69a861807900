#ifndef QVOREMOVEDIRECTORY_H
#define QVOREMOVEDIRECTORY_H

class QDir;

// Removes the folder that dir names with everything in it, then leaves dir
// on the parent folder, which callers that walk sibling folders rely on.
// What cannot be removed is skipped; the result is always true. Symbolic
// links are removed as links and never followed, so nothing outside the
// folder is touched.
bool qvoRemoveDirectory(QDir& dir);

#endif // QVOREMOVEDIRECTORY_H
