#ifndef QVOWIDGETRELATIVEPATH_H
#define QVOWIDGETRELATIVEPATH_H

#include "qvowidgetpathchooser.h"

// A directory relative to the base.
class QvoWidgetRelativePath : public QvoWidgetPathChooser
{
    Q_OBJECT

public:
    QvoWidgetRelativePath(const QString& basePath, QWidget* parent);

private slots:
    void sltGetExistingDirectory();
};

#endif // QVOWIDGETRELATIVEPATH_H
