#include "feedsettings/content/NVLNewFeedImageAccessorViewController.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

NVLNewFeedImageAccessorViewController::NVLNewFeedImageAccessorViewController(QWidget* parent)
    : QWidget(parent), m_openFromURLButton(new QRadioButton(tr("Open an image from a URL"), this)),
      m_uploadFileButton(new QRadioButton(tr("Upload an image file"), this)), m_group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("newFeedImageAccessory"));
    m_openFromURLButton->setObjectName(QStringLiteral("openFromURLButton"));
    m_uploadFileButton->setObjectName(QStringLiteral("uploadFileButton"));
    m_group->addButton(m_openFromURLButton, 0);
    m_group->addButton(m_uploadFileButton, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_openFromURLButton);
    layout->addWidget(m_uploadFileButton);
    setImageSource(0);
    // Toggled rather than clicked: the arrow keys choose too.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int tag, bool checked) {
        if (checked) {
            chooseSource(tag);
        }
    });
}

void NVLNewFeedImageAccessorViewController::setImageSource(unsigned source)
{
    m_imageSource = source;
    m_openFromURLButton->setChecked(source == 0);
    m_uploadFileButton->setChecked(source == 1);
    // The question's focus goes to the choice made, so that the arrow keys move it and Return
    // presses the default button.
    setFocusProxy(source == 1 ? m_uploadFileButton : m_openFromURLButton);
}

void NVLNewFeedImageAccessorViewController::chooseSource(int tag)
{
    m_imageSource = static_cast<unsigned>(tag);
}
