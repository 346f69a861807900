/*
 * Shows plug-ins in a tree, each at the top level with the interface it implements below it. The
 * constructor prepares the widgets and icons first and calls findPlugins() last, because the scan
 * fills the label and the tree at once. Static plug-ins come first, then the files the caller
 * named. Both kinds pass through populateTreeWidget(), which leaves the interface level to
 * addItems().
 */
#include "qvoplugindialog.h"

#include "qvostorageengineinterface.h"

#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

QvoPluginDialog::QvoPluginDialog(const QString& path, const QStringList& fileNames, QWidget* parent)
    : QDialog(parent)
    , m_pLabel(new QLabel(this))
    , m_pTreeWidget(new QTreeWidget(this))
    , m_pOkButton(new QPushButton(tr("OK"), this))
{
    m_pTreeWidget->setAlternatingRowColors(false);
    m_pTreeWidget->setSelectionMode(QAbstractItemView::NoSelection);
    m_pTreeWidget->setColumnCount(1);
    m_pTreeWidget->header()->hide();

    m_pOkButton->setDefault(true);
    connect(m_pOkButton, &QPushButton::clicked, this, &QWidget::close);

    auto* layout = new QGridLayout(this);
    // The outer columns share the spare width, which keeps the button centred in column 1 while
    // the label and tree span all three.
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);
    layout->addWidget(m_pLabel, 0, 0, 1, 3);
    layout->addWidget(m_pTreeWidget, 1, 0, 1, 3);
    layout->addWidget(m_pOkButton, 2, 1);

    m_interfaceIcon.addPixmap(style()->standardPixmap(QStyle::SP_DirOpenIcon), QIcon::Normal, QIcon::Off);
    m_interfaceIcon.addPixmap(style()->standardPixmap(QStyle::SP_DirClosedIcon), QIcon::Normal, QIcon::On);
    m_featureIcon.addPixmap(style()->standardPixmap(QStyle::SP_ArrowRight), QIcon::Normal, QIcon::On);

    setWindowTitle(tr("Plugin Information"));
    findPlugins(path, fileNames);
}

void QvoPluginDialog::findPlugins(const QString& path, const QStringList& fileNames)
{
    m_pLabel->setText(tr("UA Kelvo found the following plugins\n(Plugin Dir: %1)").arg(QDir::toNativeSeparators(path)));

    for (QObject* plugin : QPluginLoader::staticInstances())
        populateTreeWidget(plugin, tr("%1 (Static Plugin)").arg(QLatin1String(plugin->metaObject()->className())));

    const QDir directory(path);
    for (const QString& fileName : fileNames) {
        // The loader goes without unloading: the program keeps using the plug-in.
        QPluginLoader loader(directory.absoluteFilePath(fileName));
        // instance() loads the library if necessary and returns null when that fails; such a file
        // gets no entry.
        if (QObject* plugin = loader.instance())
            populateTreeWidget(plugin, fileName);
    }
}

// A plug-in that does not implement the interface tested below still gets its item, with the given
// text alone.
void QvoPluginDialog::populateTreeWidget(QObject* plugin, const QString& text)
{
    auto* item = new QTreeWidgetItem(m_pTreeWidget);
    item->setText(0, text);
    // Expanding works through the owning tree, so the item must already belong to one; its
    // constructor saw to that.
    item->setExpanded(true);
    QFont font = item->font(0);
    font.setWeight(QFont::Bold);
    item->setFont(0, font);

    if (auto* engine = qobject_cast<QvoStorageEngineInterface*>(plugin)) {
        // An engine named "Mem" from the file "mem.dll" is shown as "Mem (mem.dll)".
        item->setText(0, QStringLiteral("%1 (%2)").arg(engine->name(), text));
        // The empty list leaves the interface item without children.
        addItems(item, "QvoStorageEngineInterface", QStringList());
    }
}

void QvoPluginDialog::addItems(QTreeWidgetItem* pluginItem, const char* interfaceName, const QStringList& features)
{
    auto* interfaceItem = new QTreeWidgetItem(pluginItem);
    interfaceItem->setText(0, QLatin1String(interfaceName));
    interfaceItem->setIcon(0, m_interfaceIcon);
    // The loop variable is a copy because chop() changes it: "Find..." is shown as "Find".
    for (QString feature : features) {
        if (feature.endsWith(QLatin1String("...")))
            feature.chop(3);
        auto* featureItem = new QTreeWidgetItem(interfaceItem);
        featureItem->setText(0, feature);
        featureItem->setIcon(0, m_featureIcon);
    }
}
