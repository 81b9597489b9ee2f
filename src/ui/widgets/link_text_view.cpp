/*
 * Shows plain text with its links marked and turns mouse points back into links. setLinkedText
 * finds the links once and keeps them as character ranges; the mouse handlers turn a point into a
 * character offset in the document and look it up in those ranges. This holds only while string
 * and document offsets agree, so each link's url must be as long as its range.
 */
#include "ui/widgets/link_text_view.h"

#include <QMouseEvent>
#include <QTextCursor>
#include <QTextCharFormat>

namespace vexo {

LinkTextView::LinkTextView(QWidget* parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    // Otherwise QTextBrowser would try to load the target into this view; here a click only emits
    // urlClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events come only while a button is down and the pointer shape would
    // not follow the hover.
    viewport()->setMouseTracking(true);
}

void LinkTextView::setLinkedText(const QString& text)
{
    text_ = text;
    links_ = FindLinks(text);
    clear();
    QTextCursor cursor(document());
    QTextCharFormat plain;
    QTextCharFormat link;
    link.setAnchor(true);
    link.setForeground(palette().link());
    link.setFontUnderline(true);
    qsizetype at = 0;
    // Needs the links in ascending order without overlap. For a link at 4 of length 10, characters
    // 0 to 3 go in plain, then the link, and the rest from 14 after the loop.
    for (const TextLink& l : links_) {
        cursor.insertText(text.mid(at, l.start - at), plain);
        link.setAnchorHref(l.url);
        cursor.insertText(l.url, link);
        at = l.start + l.length;
    }
    cursor.insertText(text.mid(at), plain);
    moveCursor(QTextCursor::Start);
}

QString LinkTextView::linkAt(const QPoint& viewportPos) const
{
    const int position = cursorForPosition(viewportPos).position();
    // The position between two characters: the link must hold the character under the point.
    const QRect caret = cursorRect(cursorForPosition(viewportPos));
    // cursorForPosition picks the nearest gap: on the right half of character 7 it gives 8 with
    // the caret right of the point, so 8 - 1 = 7.
    const int character = viewportPos.x() < caret.x() ? position - 1 : position;
    if (const TextLink* l = LinkAt(links_, character))
        return l->url;
    return QString();
}

void LinkTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int position = cursorForPosition(event->position().toPoint()).position();
        const QRect caret = cursorRect(cursorForPosition(event->position().toPoint()));
        const int character = event->position().x() < caret.x() ? position - 1 : position;
        if (const TextLink* l = LinkAt(links_, character)) {
            // A copy, because a slot on urlClicked may call setLinkedText, which replaces links_
            // and would leave `l` dangling.
            const TextLink clicked = *l;
            QTextCursor selection(document());
            selection.setPosition(int(clicked.start));
            selection.setPosition(int(clicked.start + clicked.length), QTextCursor::KeepAnchor);
            setTextCursor(selection);
            emit urlClicked(clicked.url);
            event->accept();
            return;
        }
    }
    QTextBrowser::mousePressEvent(event);
}

void LinkTextView::mouseMoveEvent(QMouseEvent* event)
{
    QTextBrowser::mouseMoveEvent(event);
    // Set after the base handler, so that this shape is the one that stays.
    viewport()->setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

}  // namespace vexo
