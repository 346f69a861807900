#include "qvowidgetpathchooser.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

QvoWidgetPathChooser::QvoWidgetPathChooser(const QString& basePath, QWidget* parent)
    : QWidget(parent)
    , m_pLineEdit(new QLineEdit(this))
    , m_pButton(new QToolButton(this))
    , m_sBasePath(basePath)
{
    // Kept open over its cell: it must hide the cell's painted text.
    setAutoFillBackground(true);
    m_pButton->setText(QStringLiteral("..."));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pLineEdit);
    layout->addWidget(m_pButton);
    connect(m_pLineEdit, &QLineEdit::editingFinished, this, &QvoWidgetPathChooser::editingFinished);
}

void QvoWidgetPathChooser::setText(const QString& text)
{
    m_pLineEdit->setText(text);
}

QString QvoWidgetPathChooser::getText() const
{
    return m_pLineEdit->text();
}

QString QvoWidgetPathChooser::startPath() const
{
    return QDir(m_sBasePath).absoluteFilePath(m_pLineEdit->text());
}

QString QvoWidgetPathChooser::relativePath(const QString& chosen) const
{
    const QDir base(m_sBasePath.isEmpty() ? QDir::currentPath() : m_sBasePath);
    return base.relativeFilePath(chosen);
}

void QvoWidgetPathChooser::takeChosenPath(const QString& chosen)
{
    m_pLineEdit->setText(relativePath(chosen));
    // Committed at once: the focus change that would report the edit does
    // not happen while the window is not yet active again after the chooser.
    emit editingFinished();
    setFocus(Qt::OtherFocusReason);
}
