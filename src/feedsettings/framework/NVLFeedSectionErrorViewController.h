#pragma once

#include "platform/store/ObservationHandle.h"

#include <QWidget>

class NVLFeed;
class QLabel;

// One validation message under a pane: the message at a key path from the feed made of a model
// object's key path, "errors" and the property name ("channel.errors.title"). Hidden while the
// model has no message for that property; the framework never validates by itself.
class NVLFeedSectionErrorViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLFeedSectionErrorViewController(const QString& errorKeyPath, QWidget* parent = nullptr);
    static NVLFeedSectionErrorViewController* errorControllerForKeyPath(const QString& errorKeyPath);

    const QString& errorKeyPath() const { return m_errorKeyPath; }
    NVLFeed* feed() const { return m_feed; }
    void setFeed(NVLFeed* feed);
    QString message() const;

private:
    void update();

    QString m_errorKeyPath;
    NVLFeed* m_feed = nullptr;
    QLabel* m_titleField;
    nvl::ObservationHandle m_observation;
};
