#pragma once

#include "platform/store/ObservationHandle.h"

#include <QWidget>

class NVLLibraryObject;
class QFrame;
class QLabel;

// One validation message in full text inside the form: below a group row's editor, or above the
// description. Bound to an error key path, it shows exactly while that error exists.
class NVLItemEditorFieldGroupErrorViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLItemEditorFieldGroupErrorViewController(QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& message);
    bool showDivider() const { return m_showDivider; }
    void setShowDivider(bool show);
    // Follows the message at the key path ("errors.descriptionText"); hidden while there is none.
    void bindTitle(NVLLibraryObject* object, const QString& errorKeyPath);

private:
    QLabel* m_message;
    QFrame* m_divider;
    bool m_showDivider = false;
    nvl::ObservationHandle m_observation;
};
