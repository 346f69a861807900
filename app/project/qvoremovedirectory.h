#ifndef QVOREMOVEDIRECTORY_H
#define QVOREMOVEDIRECTORY_H

class QDir;
class QString;

// Removes the folder that dir names with everything in it, hidden files
// included, then leaves dir on the parent folder, which callers that walk
// sibling folders rely on. What cannot be removed is skipped; the result
// is true when the folder is gone, otherwise false with blocked (when
// given) naming the first entry that stayed. Symbolic links are removed as
// links and never followed, so nothing outside the folder is touched.
bool qvoRemoveDirectory(QDir& dir, QString* blocked = nullptr);

#endif // QVOREMOVEDIRECTORY_H
