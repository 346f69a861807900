#ifndef QVODETAILSEXPANSION_H
#define QVODETAILSEXPANSION_H

class QTreeView;

// Expanding the client trace's details tree: a message of thousands of
// values has tens of thousands of rows, so a depth is applied in one pass
// and the columns are fitted once afterwards, never once per row opened.
class QvoDetailsExpansion
{
public:
    // Collapses the tree, then opens it to the depth (-1: all of it) and
    // fits the columns.
    static void expandToDepth(QTreeView* view, int depth);
    // The name and value columns as wide as the rows shown need.
    static void fitColumns(QTreeView* view);
};

#endif // QVODETAILSEXPANSION_H
