#pragma once

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "platform/store/ObservationHandle.h"

#include <QDateTime>

class QCheckBox;
class QDateTimeEdit;

// The publication date row's editor: a date and time field with its calendar pop-up and the check
// box that lets publishing set the date; each change is one undo step.
class NVLItemPubDateViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    explicit NVLItemPubDateViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    QDateTimeEdit* datePicker() const { return m_datePicker; }
    QCheckBox* automaticButton() const { return m_automatic; }
    QDateTime pubDate() const { return m_pubDate; }
    // Written into the item when it differs from the date held.
    void setPubDate(const QDateTime& date);
    QWidget* initialFirstResponder() const override;
    void discardEditing() override;

private:
    void modelDidChange();
    void autoButtonClicked(bool automatic);

    QDateTimeEdit* m_datePicker;
    QCheckBox* m_automatic;
    QDateTime m_pubDate;
    bool m_showing = false;
    nvl::ObservationHandle m_dateObservation;
    nvl::ObservationHandle m_automaticObservation;
};
