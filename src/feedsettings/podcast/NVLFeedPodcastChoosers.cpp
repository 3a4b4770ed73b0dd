/*
 * Shows a podcast's category, type and advisory in combo boxes and writes the user's choice back
 * to its attributes. A choice arrives through QComboBox::activated and goes to the model as a
 * named edit; model changes return through observation handles, which set the combo box again with
 * its signals blocked. Rows keep the order of the list they were filled from, so a row number is
 * also an index into that list. The category chooser must observe anew when the category objects
 * change, while the value choosers observe one property of the attributes.
 */
#include "feedsettings/podcast/NVLFeedPodcastChoosers.h"

#include "feedsettingscore/FeedValueEdits.h"
#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLOutlinePopUp.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace {

// Runs in the constructors' initializer lists, so it may use the owner only as a plain QWidget.
// The owner must have no layout yet, and focus given to it passes to the pop-up.
QComboBox* makePopUp(QWidget* owner, const QString& name, const QString& accessibleName)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    // A chosen subcategory shows without its list indentation.
    auto* popUp = new NVLOutlinePopUp(owner);
    popUp->setObjectName(name);
    popUp->setAccessibleName(accessibleName);
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layout->addWidget(popUp);
    owner->setFocusProxy(popUp);
    return popUp;
}

// Indentation as the pop-up's list shows it: a combo box has no levels of its own.
QString indented(const QString& title, int level)
{
    // Three en spaces for each level: level 2 puts six in front of the title, level 0 leaves it as
    // it is.
    return QString(level * 3, QChar(0x2002)) + title;
}

} // namespace

// The menu is filled before the stored category is looked up, because the lookup searches m_menu.
// Only activated is connected: it reports a user's choice and stays silent when code sets the
// index.
NVLFeedPodcastCategoryViewController::NVLFeedPodcastCategoryViewController(NVLPodcastChannelAttributes* attributes,
                                                                           int categoryIndex, QWidget* parent)
    : QWidget(parent), m_attributes(attributes), m_categoryIndex(qMax(0, categoryIndex)),
      m_popUp(makePopUp(this, QStringLiteral("podcastCategoryPopUp"), tr("Category")))
{
    populateCategoryPopUp();
    updateCategoryPopUp();
    startObservingCategories();
    connect(m_popUp, &QComboBox::activated, this, &NVLFeedPodcastCategoryViewController::chooseCategory);
}

// The observation callbacks capture this, so they are dropped before the members they use go away.
NVLFeedPodcastCategoryViewController::~NVLFeedPodcastCategoryViewController()
{
    stopObservingCategories();
}

// The menu stays, since its entries depend on the category index alone. Null attributes are
// allowed: nothing is then observed.
void NVLFeedPodcastCategoryViewController::setPodcastAttributes(NVLPodcastChannelAttributes* attributes)
{
    stopObservingCategories();
    m_attributes = attributes;
    updateCategoryPopUp();
    startObservingCategories();
}

// A negative index counts as 0, so passing -1 while at 0 changes nothing and sends no signal. The
// signal comes last, when pop-up and observations already fit the new index.
void NVLFeedPodcastCategoryViewController::setCategoryIndex(int index)
{
    index = qMax(0, index);
    if (index == m_categoryIndex) {
        return;
    }
    stopObservingCategories();
    m_categoryIndex = index;
    populateCategoryPopUp();
    updateCategoryPopUp();
    startObservingCategories();
    Q_EMIT categoryIndexChanged();
}

void NVLFeedPodcastCategoryViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateCategoryPopUp();
}

// Separators take a row in the pop-up and an entry in m_menu, which keeps both numberings equal.
// Filling moves the current row, so updateCategoryPopUp() has to follow.
void NVLFeedPodcastCategoryViewController::populateCategoryPopUp()
{
    const QSignalBlocker blocker(m_popUp);
    m_popUp->clear();
    m_menu = PodcastChooserRules::categoryMenu(m_categoryIndex);
    for (const PodcastChooserRules::CategoryMenuEntry& entry : std::as_const(m_menu)) {
        if (entry.separator) {
            m_popUp->insertSeparator(m_popUp->count());
        } else {
            m_popUp->addItem(indented(entry.title, entry.indentation),
                             entry.key ? QVariant(entry.key->toMap()) : QVariant());
        }
    }
}

void NVLFeedPodcastCategoryViewController::updateCategoryPopUp()
{
    const QSignalBlocker blocker(m_popUp);
    m_popUp->setCurrentIndex(PodcastChooserRules::menuIndexOfCategory(
        m_menu, PodcastChooserRules::storedCategoryKey(m_attributes, m_categoryIndex)));
}

// With no attributes, an index out of range or a separator, nothing is written and the pop-up
// returns to the stored category.
void NVLFeedPodcastCategoryViewController::chooseCategory(int index)
{
    if (!m_attributes || index < 0 || index >= m_menu.size() || m_menu.at(index).separator) {
        updateCategoryPopUp();
        return;
    }
    // Observation pauses during the write, so the callback does not run for each part of the edit;
    // it resumes below on the category objects that exist afterwards.
    stopObservingCategories();
    {
        // Chosen in code as by a click: the item shows.
        const QSignalBlocker blocker(m_popUp);
        m_popUp->setCurrentIndex(index);
    }
    const std::optional<PodcastChooserRules::CategoryKey> key = m_menu.at(index).key;
    FeedValueEdits::performAsOneStep(m_attributes->managedObjectContext(), tr("Change Podcast Category"), [&] {
        (void)PodcastChooserRules::chooseCategory(m_attributes, m_categoryIndex, key);
    });
    // An item without a key keeps the row set above and is not looked up again.
    if (key) {
        updateCategoryPopUp();
    }
    startObservingCategories();
}

// Stops first, so repeated calls never double the handles. At index 1 with two categories, the
// second having a subcategory, it keeps five handles: "text" and "subcategories" for both objects,
// and "categories" of the attributes. With one category only the last remains, which notices when
// a second is added.
void NVLFeedPodcastCategoryViewController::startObservingCategories()
{
    stopObservingCategories();
    if (!m_attributes || !m_attributes->managedObjectContext()) {
        return;
    }
    nvl::ManagedObjectContext* context = m_attributes->managedObjectContext();
    const QList<NVLPodcastCategory*> categories = m_attributes->categories();
    if (m_categoryIndex < categories.size()) {
        NVLPodcastCategory* category = categories.at(m_categoryIndex);
        m_observedCategories.append(category);
        if (!category->subcategories().isEmpty()) {
            m_observedCategories.append(category->subcategories().first());
        }
    }
    // A change of the list or of an observed object may change the structure: observe anew.
    const auto changed = [this] {
        updateCategoryPopUp();
        // Queued because restarting clears m_observations, and with it the handle whose callback
        // is running now. With this as context, the call is dropped if the chooser is gone by
        // then.
        QMetaObject::invokeMethod(
            this, [this] { startObservingCategories(); }, Qt::QueuedConnection);
    };
    for (NVLPodcastCategory* category : std::as_const(m_observedCategories)) {
        m_observations.push_back(context->observe(category, QStringLiteral("text"), changed));
        m_observations.push_back(context->observe(category, QStringLiteral("subcategories"), changed));
    }
    m_observations.push_back(context->observe(m_attributes, QStringLiteral("categories"), changed));
}

// The category pointers are not owned; they leave together with the handles.
void NVLFeedPodcastCategoryViewController::stopObservingCategories()
{
    m_observations.clear();
    m_observedCategories.clear();
}

// m_key is declared before m_popUp and so is ready for the object name: "advisory" gives
// "podcast_advisoryPopUp", until the subclass sets its own.
NVLFeedPodcastValueChooser::NVLFeedPodcastValueChooser(NVLPodcastChannelAttributes* attributes,
                                                       QList<PodcastChooserRules::ValueItem> items, QString key,
                                                       QWidget* parent)
    : QWidget(parent), m_attributes(nullptr), m_items(std::move(items)), m_key(std::move(key)),
      m_popUp(makePopUp(this, QStringLiteral("podcast_%1PopUp").arg(m_key), QString()))
{
    for (const PodcastChooserRules::ValueItem& item : std::as_const(m_items)) {
        m_popUp->addItem(item.title, item.value.isEmpty() ? QVariant() : QVariant(item.value));
    }
    connect(m_popUp, &QComboBox::activated, this, &NVLFeedPodcastValueChooser::chooseValue);
    // The subclass's overrides are not there yet: the first value shows from showEvent and from
    // setPodcastAttributes, which the subclasses' constructors call.
    m_attributes = attributes;
}

// The key names both the property observed here and the one chooseValue() writes.
void NVLFeedPodcastValueChooser::setPodcastAttributes(NVLPodcastChannelAttributes* attributes)
{
    m_observation.reset();
    m_attributes = attributes;
    if (m_attributes && m_attributes->managedObjectContext()) {
        m_observation = m_attributes->managedObjectContext()->observe(m_attributes, m_key, [this] { updatePopUp(); });
    }
    updatePopUp();
}

void NVLFeedPodcastValueChooser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updatePopUp();
}

// storedValue() is called only with attributes present, because the overrides use them unchecked.
void NVLFeedPodcastValueChooser::updatePopUp()
{
    const QSignalBlocker blocker(m_popUp);
    m_popUp->setCurrentIndex(indexForStored(m_attributes ? storedValue() : QString()));
}

// Choosing the value already stored writes nothing, so it leaves no undo step. The pop-up is then
// set from the model, not from the clicked row.
void NVLFeedPodcastValueChooser::chooseValue(int index)
{
    const std::optional<QString> value = PodcastChooserRules::valueAt(m_items, index);
    if (!m_attributes || !value) {
        updatePopUp();
        return;
    }
    if (*value != storedValue()) {
        FeedValueEdits::setValue(m_attributes, m_key, *value, actionName());
    }
    updatePopUp();
}

NVLFeedPodcastTypeViewController::NVLFeedPodcastTypeViewController(NVLPodcastChannelAttributes* attributes,
                                                                   QWidget* parent)
    : NVLFeedPodcastValueChooser(attributes, PodcastChooserRules::typeItems(), QStringLiteral("podcastType"), parent)
{
    popUp()->setObjectName(QStringLiteral("podcastTypePopUp"));
    popUp()->setAccessibleName(tr("Type"));
    // The base constructor only kept the pointer; observation starts with this call, when the
    // overrides can be reached.
    setPodcastAttributes(attributes);
}

int NVLFeedPodcastTypeViewController::indexForStored(const QString& stored) const
{
    return PodcastChooserRules::typeIndex(stored);
}

QString NVLFeedPodcastTypeViewController::storedValue() const
{
    return podcastAttributes()->podcastType();
}

QString NVLFeedPodcastTypeViewController::actionName() const
{
    return tr("Change Podcast Type");
}

NVLFeedPodcastAdvisoryViewController::NVLFeedPodcastAdvisoryViewController(NVLPodcastChannelAttributes* attributes,
                                                                           QWidget* parent)
    : NVLFeedPodcastValueChooser(attributes, PodcastChooserRules::advisoryItems(), QStringLiteral("advisory"), parent)
{
    popUp()->setObjectName(QStringLiteral("podcastAdvisoryPopUp"));
    popUp()->setAccessibleName(tr("Content advisory"));
    setPodcastAttributes(attributes);
}

int NVLFeedPodcastAdvisoryViewController::indexForStored(const QString& stored) const
{
    return PodcastChooserRules::advisoryIndex(stored);
}

// Like the type's override, needs non-null attributes, which the base class checks before calling.
QString NVLFeedPodcastAdvisoryViewController::storedValue() const
{
    return podcastAttributes()->advisory();
}

QString NVLFeedPodcastAdvisoryViewController::actionName() const
{
    return tr("Change Content Advisory");
}
