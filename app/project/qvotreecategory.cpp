/*
 * A folder row built without callback or item flags, so its own flags offer neither selection nor
 * checking.
 */
#include "qvotreecategory.h"

#include <QGuiApplication>
#include <QPalette>

QvoTreeCategory::QvoTreeCategory(const QString& name)
    : QvoTreeFolder(name, CategoryFolder, nullptr, Qt::NoItemFlags)
{
}

QColor QvoTreeCategory::backgroundColor() const
{
    return QGuiApplication::palette().color(QPalette::Window);
}

QIcon QvoTreeCategory::icon() const
{
    return QIcon();
}
