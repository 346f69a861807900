#ifndef QVOTRACELEVELCOLUMN_H
#define QVOTRACELEVELCOLUMN_H

class QTreeView;

// Widens the Trace view's Level column to its widest level name: the
// entries that first fit the columns are mostly Info, and a later
// "Warning" must not read "Wa...". Needs the view's QvoLogModel.
void qvoFitTraceLevelColumn(QTreeView* view);

#endif // QVOTRACELEVELCOLUMN_H
