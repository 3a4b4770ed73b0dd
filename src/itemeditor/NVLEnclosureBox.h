#pragma once

#include <QFrame>
#include <QPointer>
#include <QUrl>

class NVLEnclosureBox;

// The enclosure editor that owns a box: it decides whether a dropped file may be taken and takes
// it.
class NVLEnclosureBoxDelegate {
public:
    virtual ~NVLEnclosureBoxDelegate() = default;
    virtual bool enclosureBoxCanAcceptURL(NVLEnclosureBox* box, const QUrl& fileURL) = 0;
    // The answer is the drop's success.
    virtual bool enclosureBoxAcceptURL(NVLEnclosureBox* box, const QUrl& fileURL) = 0;
};

// The frame of an enclosure editor row. It takes one dropped file for the whole row and draws a
// rounded highlight while a drag it takes is over it, or over a widget inside it that takes the
// drag (the enclosure's path widget says so through setSubviewAcceptingDrag).
class NVLEnclosureBox : public QFrame {
    Q_OBJECT

public:
    explicit NVLEnclosureBox(QWidget* parent = nullptr);

    NVLEnclosureBoxDelegate* delegate() const { return m_delegate; }
    void setDelegate(NVLEnclosureBoxDelegate* delegate) { m_delegate = delegate; }

    bool isDragging() const { return m_dragging; }
    void setDragging(bool dragging);
    bool isSubviewAcceptingDrag() const { return m_subviewAcceptingDrag; }
    void setSubviewAcceptingDrag(bool accepting);
    bool showDragLayer() const { return m_dragging || m_subviewAcceptingDrag; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    NVLEnclosureBoxDelegate* m_delegate = nullptr;
    bool m_dragging = false;
    bool m_subviewAcceptingDrag = false;
};
