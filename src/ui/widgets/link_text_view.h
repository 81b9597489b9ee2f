#pragma once
// `TRichEditURL`: a read-only plain-text view that shows the web and mail links of its text
// (mainwindow/text/link_detection.h) as links and reports a left click on one with the link's
// text exactly as shown. The text is never read as HTML: a mail's text stays text.

#include "mainwindow/text/link_detection.h"

#include <QTextBrowser>

namespace vexo {

class LinkTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit LinkTextView(QWidget* parent = nullptr);

    // Shows `text` with its links marked.
    void setLinkedText(const QString& text);
    QString linkedText() const { return text_; }
    const QList<TextLink>& links() const { return links_; }

    // The link under a point of the view, empty when there is none.
    QString linkAt(const QPoint& viewportPos) const;

signals:
    // `OnURLClick`: a left click on a link; `url` is the link text as shown.
    void urlClicked(const QString& url);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QString text_;
    QList<TextLink> links_;
};

}  // namespace vexo
