#ifndef QVOTEXTBROWSER_H
#define QVOTEXTBROWSER_H

#include <QTextBrowser>

class QUrl;

// The Help dock's view of the help index. A link opens in the desktop's
// browser, and the dock keeps showing the index.
class QvoTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit QvoTextBrowser(QWidget* parent = nullptr);

    void setHtmlText(const QString& htmlText);

private slots:
    void sltAnchorClicked(const QUrl& link);

private:
    QString m_htmlText;
};

#endif // QVOTEXTBROWSER_H
