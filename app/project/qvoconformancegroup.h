#ifndef QVOCONFORMANCEGROUP_H
#define QVOCONFORMANCEGROUP_H

#include "qvoabstractprofilenode.h"

class QvoConformanceUnit;

// A conformance group: its units in run and display order. The group owns
// none of them; the project does.
class QvoConformanceGroup : public QvoAbstractProfileNode
{
public:
    explicit QvoConformanceGroup(const QString& name);

    QIcon icon() const override;

    const QString& description() const { return m_strDescription; }
    void setDescription(const QString& description) { m_strDescription = description; }
    // Marks the user-defined group, the one that accepts new units.
    bool allowAddUnits() const { return m_bAllowAddUnits; }
    void setAllowAddUnits(bool allow) { m_bAllowAddUnits = allow; }

    const QList<QvoConformanceUnit*>& conformanceUnits() const { return m_units; }
    void addConformanceUnit(QvoConformanceUnit* unit);
    void deleteConformanceUnit(QvoConformanceUnit* unit);

private:
    QList<QvoConformanceUnit*> m_units;
    QString m_strDescription;
    bool m_bAllowAddUnits = false;
};

#endif // QVOCONFORMANCEGROUP_H
