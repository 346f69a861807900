#ifndef QVOWIDGETRELATIVEFILE_H
#define QVOWIDGETRELATIVEFILE_H

#include "qvowidgetpathchooser.h"

// A file of the filter's kind relative to the base.
class QvoWidgetRelativeFile : public QvoWidgetPathChooser
{
    Q_OBJECT

public:
    QvoWidgetRelativeFile(const QString& filter, const QString& basePath, QWidget* parent);

private slots:
    void sltGetFile();

private:
    QString m_sFilter;
};

#endif // QVOWIDGETRELATIVEFILE_H
