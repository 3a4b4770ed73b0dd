#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The preview pane's child while no item is selected: "No Selection", or the message set ("No Items
// Found" while a search shows no results).
class NVLNoSelectionViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLNoSelectionViewController(QWidget* parent = nullptr);
    const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    // What the view reads now.
    QString shownText() const;

private:
    QLabel* m_label;
    QString m_message;
};
