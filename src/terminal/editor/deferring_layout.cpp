/*
 * Reports an empty rectangle for a block without lines while a Hold lives, instead of letting the
 * base class lay it out.
 */
#include "terminal/editor/deferring_layout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

DeferringLayout::DeferringLayout(QTextDocument* document)
    : QPlainTextDocumentLayout(document)
{
}

QRectF DeferringLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (m_holds > 0 && block.isValid() && block.layout()->lineCount() == 0)
        return QRectF();
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

DeferringLayout::Hold::Hold(const QTextDocument* document)
    : m_layout(qobject_cast<DeferringLayout*>(document->documentLayout()))
{
    // Counting lets Holds overlap; with another kind of layout the pointer is null.
    if (m_layout)
        ++m_layout->m_holds;
}

DeferringLayout::Hold::~Hold()
{
    if (m_layout)
        --m_layout->m_holds;
}
