#ifndef WAITBOX_H
#define WAITBOX_H

#include "qvoreaderwaitdialog.h"

#include <QApplication>

namespace kelvo
{
// The box of a close that waits for a reader, once it is shown; null before.
inline QvoReaderWaitDialog* shownWaitBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QvoReaderWaitDialog*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}
} // namespace kelvo

#endif // WAITBOX_H
