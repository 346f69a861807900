#ifndef QVOTREECATEGORY_H
#define QVOTREECATEGORY_H

#include "qvotreefolder.h"

// The row of a profile category at the top of the profile tree; drawn on
// the window colour so categories stand out from their profiles.
class QvoTreeCategory : public QvoTreeFolder
{
public:
    explicit QvoTreeCategory(const QString& name);

    QColor backgroundColor() const override;
    QIcon icon() const override;
};

#endif // QVOTREECATEGORY_H
