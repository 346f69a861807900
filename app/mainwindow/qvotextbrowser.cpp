#include "qvotextbrowser.h"

#include "qvomainwindow.h"

#include <QUrl>

QvoTextBrowser::QvoTextBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    connect(this, &QTextBrowser::anchorClicked, this, &QvoTextBrowser::sltAnchorClicked);
}

void QvoTextBrowser::setHtmlText(const QString& htmlText)
{
    m_htmlText = htmlText;
    setHtml(m_htmlText);
}

void QvoTextBrowser::sltAnchorClicked(const QUrl& link)
{
    // Setting the text from here also keeps the browser from following the link.
    setHtml(m_htmlText);
    QvoMainWindow::openFileInBrowser(link.toString());
}
