#pragma once

#include <QPlainTextDocumentLayout>
#include <QPointer>

class QTextDocument;

// The plain-text layout of the editor's and the pager's text, which work
// done on the document out of view (colouring lines in the background) can
// hold. While held, a block not laid out yet is not laid out for whoever
// asks its size: moving a cursor asks it, also where the move uses no line
// of the block, as when Qt's highlighter recolours a block. Such a block is
// laid out once shown, as any other.
class DeferringLayout : public QPlainTextDocumentLayout {
    Q_OBJECT

public:
    explicit DeferringLayout(QTextDocument* document);

    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Holds the layout of a document, when it is a DeferringLayout, for as
    // long as it lives.
    class Hold {
    public:
        explicit Hold(const QTextDocument* document);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        QPointer<DeferringLayout> m_layout;
    };

private:
    int m_holds = 0;
};
