#pragma once

#include <QLineEdit>
#include <QList>
#include <QUrl>

class NVLFileDropTextField;

// Who decides what files dropped on the field mean (the manual enclosure editor).
class NVLFileDropTextFieldDelegate {
public:
    virtual ~NVLFileDropTextFieldDelegate() = default;
    virtual bool fileDropFieldShouldAcceptFileURLs(NVLFileDropTextField* field, const QList<QUrl>& fileURLs) = 0;
    // The answer is the drop's success.
    virtual bool fileDropFieldAcceptFileURLs(NVLFileDropTextField* field, const QList<QUrl>& fileURLs) = 0;
};

// A line edit that hands dropped file URLs to its delegate instead of inserting their paths as
// text, whether or not it has the keyboard focus (a line edit edits in place, so one widget takes
// both roads); drags without file URLs (text) get the ordinary line-edit handling.
class NVLFileDropTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit NVLFileDropTextField(QWidget* parent = nullptr);

    NVLFileDropTextFieldDelegate* fileDropDelegate() const { return m_delegate; }
    void setFileDropDelegate(NVLFileDropTextFieldDelegate* delegate) { m_delegate = delegate; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool delegateTakes(const QList<QUrl>& files);

    NVLFileDropTextFieldDelegate* m_delegate = nullptr;
    bool m_fileDrag = false;
};
