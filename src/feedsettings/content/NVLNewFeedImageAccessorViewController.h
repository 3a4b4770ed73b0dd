#pragma once

#include "feedsettingscore/FeedImagePaneRules.h"

#include <QWidget>

class QButtonGroup;
class QRadioButton;

// The accessory of the content sheet's "add a feed image" question: two radio buttons, one to
// fetch the image from an address and one to choose an image file to upload.
class NVLNewFeedImageAccessorViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLNewFeedImageAccessorViewController(QWidget* parent = nullptr);

    QRadioButton* openFromURLButton() const { return m_openFromURLButton; }
    QRadioButton* uploadFileButton() const { return m_uploadFileButton; }

    // 0 fetches from an address, 1 chooses a file; 0 unless set.
    unsigned imageSource() const { return m_imageSource; }
    void setImageSource(unsigned source);
    FeedImagePaneRules::NewImageSource chosenSource() const
    {
        return FeedImagePaneRules::newImageSourceForTag(static_cast<int>(m_imageSource));
    }

private:
    void chooseSource(int tag);

    QRadioButton* m_openFromURLButton;
    QRadioButton* m_uploadFileButton;
    QButtonGroup* m_group;
    unsigned m_imageSource = 0;
};
