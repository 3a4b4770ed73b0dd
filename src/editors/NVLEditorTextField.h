#pragma once

#include "platform/foundation/Clock.h"

#include <QLineEdit>

class NVLEditorTextField;
class QCompleter;
class QStringListModel;

// Where an editor text field finds its candidates; a field without one is a plain field.
class NVLEditorTextFieldDelegate {
public:
    virtual ~NVLEditorTextFieldDelegate() = default;
    // The candidates: they may repeat and need not match the typed text (the field filters them).
    virtual QStringList completionsForTextField(NVLEditorTextField* field) = 0;
};

// A one-line field of the item form that offers values typed before: while the caret is at the
// end it opens the list a moment after the last keystroke; Down opens it at once.
class NVLEditorTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit NVLEditorTextField(nvl::Clock& clock, QWidget* parent = nullptr);
    ~NVLEditorTextField() override;

    void setCompletionDelegate(NVLEditorTextFieldDelegate* delegate) { m_delegate = delegate; }
    NVLEditorTextFieldDelegate* completionDelegate() const { return m_delegate; }

    // Opens the list of the entries matching the text (none: nothing opens).
    void complete();
    // The entries the list shows now.
    QStringList completionEntries() const;
    bool isCompletionPending() const { return m_timer.isActive(); }
    QCompleter* completer() const { return m_completer; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void textWasEdited();
    void insertCompletion(const QString& entry);
    qsizetype partialWordLength() const;

    nvl::Clock& m_clock;
    NVLEditorTextFieldDelegate* m_delegate = nullptr;
    QCompleter* m_completer;
    QStringListModel* m_entries;
    nvl::TimerHandle m_timer;
};
