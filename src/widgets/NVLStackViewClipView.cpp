#include "widgets/NVLStackViewClipView.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextEdit>

NVLStackViewClipView::NVLStackViewClipView(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    connect(qApp, &QApplication::focusChanged, this, &NVLStackViewClipView::focusChanged);
}

NVLStackViewClipView::~NVLStackViewClipView()
{
    // The focus leaving a child while the base classes tear the view down reaches this object no more.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void NVLStackViewClipView::focusChanged(QWidget*, QWidget* now)
{
    if (!now || !widget() || !widget()->isAncestorOf(now)) {
        return;
    }
    if (auto* text = qobject_cast<QTextEdit*>(now)) {
        text->ensureCursorVisible();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(now)) {
        plain->ensureCursorVisible();
    }
    ensureWidgetVisible(now, 0, ContextMargin);
}
