/*
 * Catalogue node with a folder icon that keeps a list of units.
 */
#include "qvoconformancegroup.h"

QvoConformanceGroup::QvoConformanceGroup(const QString& name)
    : QvoAbstractProfileNode(name)
{
}

QIcon QvoConformanceGroup::icon() const
{
    return cachedIcon(QStringLiteral(":/images/folder_orange.png"));
}

void QvoConformanceGroup::addConformanceUnit(QvoConformanceUnit* unit)
{
    m_units.append(unit);
}

void QvoConformanceGroup::deleteConformanceUnit(QvoConformanceUnit* unit)
{
    // Takes the first match off the list; the unit itself is not deleted.
    m_units.removeOne(unit);
}
