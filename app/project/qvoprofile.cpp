/*
 * Links a profile to what it includes: a unit is told of the profile in return, a sub-profile is
 * not.
 */
#include "qvoprofile.h"

#include "qvoconformanceunit.h"

QvoProfile::QvoProfile(const QString& name)
    : QvoAbstractProfileNode(name)
{
}

QIcon QvoProfile::icon() const
{
    return cachedIcon(QStringLiteral(":/images/folder_red.png"));
}

void QvoProfile::addSubProfile(QvoProfile* profile)
{
    m_subProfiles.append(profile);
}

void QvoProfile::addConformanceUnit(QvoConformanceUnit* unit)
{
    m_units.append(unit);
    unit->addProfile(this);
}
