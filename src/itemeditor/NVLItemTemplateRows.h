#pragma once

#include "itemeditorcore/ItemFieldChoices.h"
#include "itemeditorcore/ItemTemplateValues.h"
#include "platform/store/ObservationHandle.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <vector>

class NVLFeed;
class NVLFieldErrorButton;
class NVLItemEditorErrorPopoverController;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace nvl {
class ManagedObject;
}

// A section's title line.
class NVLItemTemplateHeaderViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLItemTemplateHeaderViewController(const QString& title, QWidget* parent = nullptr);
    QString title() const;

private:
    QLabel* m_title;
};

// A small explanatory line under a row.
class NVLItemEditTemplateInfoViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLItemEditTemplateInfoViewController(const QString& text, QWidget* parent = nullptr);
    QString text() const;

private:
    QLabel* m_label;
};

// One field of the template: a check box that says whether the item form shows the field (the
// feed's item view settings at "itemViewSettings.<viewKeyPath>") and, with a value key path, a text
// field for the value new items start with ("itemDefaultValues.<valueKeyPath>"), or a custom
// control in its place; info lines go below. As a row of the item form does, it shows an error
// button while a value it edits breaks a rule of the items it goes into; the button opens the
// message.
class NVLItemTemplateFieldViewController final : public QWidget {
    Q_OBJECT

public:
    enum class ValueKind {
        Text,
        URL,
    };

    NVLItemTemplateFieldViewController(NVLFeed* feed, const QString& title, const QString& viewKeyPath,
                                       const QString& valueKeyPath, ValueKind kind, QWidget* parent = nullptr);
    ~NVLItemTemplateFieldViewController() override;

    QString title() const;
    QString viewKeyPath() const { return m_viewKeyPath; }
    QCheckBox* checkBox() const { return m_checkBox; }
    // The default-value field; none for a row without a value or with a custom control.
    QLineEdit* valueField() const { return m_valueField; }
    QWidget* customControl() const { return m_customControl; }
    void setCustomControl(QWidget* control);
    NVLItemEditTemplateInfoViewController* addInfoLine(const QString& text);
    void setLabelWidth(int width);
    // Writes a value being typed into the feed's defaults.
    void commitEditing();

    // The default values the row edits, by key path below the default values: the value key path,
    // else the view key path, unless set.
    QStringList errorKeyPaths() const { return m_errorKeyPaths; }
    void setErrorKeyPaths(const QStringList& keyPaths) { m_errorKeyPaths = keyPaths; }
    // Shows the first message of the row's key paths (the template's errors by key path).
    void showErrors(const QHash<QString, QString>& errors);
    QString errorMessage() const;
    QToolButton* errorButton() const;
    // Made when the button is first clicked.
    NVLItemEditorErrorPopoverController* errorPopoverController() const;

private:
    void updateFromModel();

    NVLFeed* m_feed;
    QString m_viewKeyPath;
    QString m_valueKeyPath;
    ValueKind m_kind;
    QCheckBox* m_checkBox;
    QLineEdit* m_valueField = nullptr;
    QWidget* m_customControl = nullptr;
    QVBoxLayout* m_column;
    NVLFieldErrorButton* m_errorButton;
    QStringList m_errorKeyPaths;
    std::vector<nvl::ObservationHandle> m_observations;
};

// The template's custom controls, each bound to one default value of the feed.
namespace ItemTemplateControls {
// A pop-up of the item row's choices over a default value; a stored value no choice has shows the
// first choice and is left as it is until one is chosen.
QWidget* popUp(NVLFeed* feed, const QString& keyPath, const QList<ItemFieldChoices::Choice>& choices, QWidget* parent);
// A check box over a boolean default value.
QWidget* checkBox(NVLFeed* feed, const QString& keyPath, const QString& title, QWidget* parent);
// The publication date of a new item: the moment it is made.
QWidget* publicationDate(QWidget* parent);
// The default categories, ticked in a pull-down of the feed's categories.
QWidget* categories(NVLFeed* feed, QWidget* parent);
// A one-line explanation for a field that has no default value.
QWidget* explanation(const QString& text, QWidget* parent);
// Two captioned text fields (the source's name and address).
QWidget* textFields(NVLFeed* feed, const QList<std::pair<QString, QString>>& captionsAndKeyPaths, QWidget* parent);
} // namespace ItemTemplateControls
