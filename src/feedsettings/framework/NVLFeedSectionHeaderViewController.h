#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>

class QMenu;
class QToolButton;

// A group header over a host's sections: the group's image and title, and an optional menu of the
// group's optional sections on a tool button. The image and the menu are given at creation.
class NVLFeedSectionHeaderViewController final : public QWidget {
    Q_OBJECT

public:
    NVLFeedSectionHeaderViewController(const QString& title, const QIcon& sectionImage, QMenu* sectionsMenu = nullptr,
                                       QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QMenu* sectionsMenu() const { return m_sectionsMenu; }
    // The button that offers the sections menu; none without a menu.
    QToolButton* sectionsPopUpButton() const { return m_sectionsPopUpButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QMenu* m_sectionsMenu;
    QToolButton* m_sectionsPopUpButton = nullptr;
};
