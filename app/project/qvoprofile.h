#ifndef QVOPROFILE_H
#define QVOPROFILE_H

#include "qvoabstractprofilenode.h"

class QvoConformanceUnit;

// A profile: the profiles and conformance units it includes, in the order
// they were added. It owns none of them.
class QvoProfile : public QvoAbstractProfileNode
{
public:
    explicit QvoProfile(const QString& name);

    QIcon icon() const override;

    const QList<QvoProfile*>& subProfiles() const { return m_subProfiles; }
    const QList<QvoConformanceUnit*>& conformanceUnits() const { return m_units; }
    void addSubProfile(QvoProfile* profile);
    // Records the inclusion in the unit as well.
    void addConformanceUnit(QvoConformanceUnit* unit);

    // Written directly by the catalogue readers.
    QString m_strCategory;
    QString m_strDescription;
    QString m_strUri;

private:
    QList<QvoProfile*> m_subProfiles;
    QList<QvoConformanceUnit*> m_units;
};

#endif // QVOPROFILE_H
