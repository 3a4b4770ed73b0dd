#pragma once

#include "feedsettingscore/PodcastChooserRules.h"
#include "platform/store/ObservationHandle.h"

#include <QList>
#include <QWidget>

class NVLPodcastCategory;
class NVLPodcastChannelAttributes;
class QComboBox;

// The pop-up of one of a podcast's enumerated channel values, filled once in code; each chooser
// writes the chosen value straight into the attributes it was given (one undo step) and follows
// the model through observation, so undo and edits made elsewhere show at once. The Apple Podcasts
// pane and the new podcast editor place the views in their own layouts. The pop-up's first
// baseline is the chooser's, so a form lines its label up with the pop-up's text.

// The category (with its first subcategory) at an index of the attributes' categories; index 0,
// the primary category, offers "No Category" as well.
class NVLFeedPodcastCategoryViewController final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY categoryIndexChanged)

public:
    explicit NVLFeedPodcastCategoryViewController(NVLPodcastChannelAttributes* attributes, int categoryIndex = 0,
                                                  QWidget* parent = nullptr);
    ~NVLFeedPodcastCategoryViewController() override;

    NVLPodcastChannelAttributes* podcastAttributes() const { return m_attributes; }
    void setPodcastAttributes(NVLPodcastChannelAttributes* attributes);
    int categoryIndex() const { return m_categoryIndex; }
    void setCategoryIndex(int index);
    // A secondary category could be removed; the primary one cannot.
    bool canRemove() const { return m_categoryIndex != 0; }

    QComboBox* categoryPopUp() const { return m_popUp; }
    // The objects observed now: the category, then its first subcategory.
    QList<NVLPodcastCategory*> observedCategories() const { return m_observedCategories; }

    // Writes the item at the pop-up index (what choosing it does).
    void chooseCategory(int index);

Q_SIGNALS:
    void categoryIndexChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void populateCategoryPopUp();
    void updateCategoryPopUp();
    void startObservingCategories();
    void stopObservingCategories();

    NVLPodcastChannelAttributes* m_attributes;
    int m_categoryIndex;
    QComboBox* m_popUp;
    QList<PodcastChooserRules::CategoryMenuEntry> m_menu;
    QList<NVLPodcastCategory*> m_observedCategories;
    std::vector<nvl::ObservationHandle> m_observations;
};

// A value chosen from a fixed list (the podcast type, the advisory).
class NVLFeedPodcastValueChooser : public QWidget {
    Q_OBJECT

public:
    NVLPodcastChannelAttributes* podcastAttributes() const { return m_attributes; }
    // Replacing the attributes shows their value at once.
    void setPodcastAttributes(NVLPodcastChannelAttributes* attributes);
    QComboBox* popUp() const { return m_popUp; }
    void chooseValue(int index);

protected:
    NVLFeedPodcastValueChooser(NVLPodcastChannelAttributes* attributes, QList<PodcastChooserRules::ValueItem> items,
                               QString key, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    virtual int indexForStored(const QString& stored) const = 0;
    virtual QString storedValue() const = 0;
    virtual QString actionName() const = 0;
    void updatePopUp();

private:
    NVLPodcastChannelAttributes* m_attributes;
    QList<PodcastChooserRules::ValueItem> m_items;
    QString m_key;
    QComboBox* m_popUp;
    nvl::ObservationHandle m_observation;
};

// "Episodic" or "Serial", written through the attributes' setPodcastType (which shows the episode
// type and title fields of the items for a serial podcast).
class NVLFeedPodcastTypeViewController final : public NVLFeedPodcastValueChooser {
    Q_OBJECT

public:
    explicit NVLFeedPodcastTypeViewController(NVLPodcastChannelAttributes* attributes, QWidget* parent = nullptr);
    QComboBox* typePopUp() const { return popUp(); }

protected:
    int indexForStored(const QString& stored) const override;
    QString storedValue() const override;
    QString actionName() const override;
};

// "None", "Explicit" or "Clean"; None stores nothing.
class NVLFeedPodcastAdvisoryViewController final : public NVLFeedPodcastValueChooser {
    Q_OBJECT

public:
    explicit NVLFeedPodcastAdvisoryViewController(NVLPodcastChannelAttributes* attributes, QWidget* parent = nullptr);
    QComboBox* advisoryPopUp() const { return popUp(); }

protected:
    int indexForStored(const QString& stored) const override;
    QString storedValue() const override;
    QString actionName() const override;
};
