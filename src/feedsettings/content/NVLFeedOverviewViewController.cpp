/*
 * Edits four channel values of the current feed by three different paths. Title and link are bound
 * straight to their key paths, while the description stays in its text document and is written
 * when the field loses focus or the feed changes. The language goes through a pop-up whose rows
 * are rebuilt from a list, with m_shownLanguage as the remembered code that a choice is compared
 * with. m_showing is set while the code itself fills the pop-up, and languageChosen ignores calls
 * during that time.
 */
#include "feedsettings/content/NVLFeedOverviewViewController.h"

#include "feedsettings/content/NVLCustomFeedLanguageWindowController.h"
#include "feedsettings/framework/NVLFeedSectionErrorViewController.h"
#include "feedsettingscore/FeedOverviewRules.h"
#include "feedsettingscore/FeedValueEdits.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedLanguage.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLResizingTextField.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

const QString LanguageKeyPath = QStringLiteral("channel.language");
const QString DescriptionKeyPath = QStringLiteral("channel.descriptionText");
// The pop-up's first item stands for the stored value when the list does not hold it.
constexpr int CurrentValueRow = 0;
// Rows 0 and 1 hold the current-value item and a separator. With three languages, these take rows
// 2 to 4, a second separator row 5 and the Other item row 6.
constexpr int FirstLanguageRow = 2;
// The leading control character keeps this marker apart from real language codes, which
// languageChosen reads from the same item data.
const QString OtherLanguageData = QStringLiteral("\x01other");

} // namespace

NVLFeedOverviewViewController::NVLFeedOverviewViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent), m_title(new QLineEdit(this)), m_link(new QLineEdit(this)),
      m_description(new NVLResizingTextField(this)), m_languagePopUp(new QComboBox(this))
{
    setObjectName(QStringLiteral("feedOverview"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);

    m_title->setObjectName(QStringLiteral("titleField"));
    m_title->setPlaceholderText(tr("My Feed"));
    setLeadingAlignmentView(addFormRow(grid, tr("Title:"), m_title));
    FieldBinding::Options title;
    title.actionName = tr("Change Title");
    bind(m_title, QStringLiteral("channel.title"), title);

    m_link->setObjectName(QStringLiteral("linkField"));
    m_link->setPlaceholderText(tr("https://example.com/"));
    addFormRow(grid, tr("Link:"), m_link);
    FieldBinding::Options link;
    link.actionName = tr("Change Link");
    link.valueTransformerName = QString::fromUtf16(NVLValueTransformers::StringToURLTransformerName);
    bind(m_link, QStringLiteral("channel.link"), link);

    m_description->setObjectName(QStringLiteral("descriptionField"));
    m_description->setPlaceholderText(tr("What the feed is about"));
    // The event filter commits the text on FocusOut. With Tab moving the focus instead of typing a
    // tab character, leaving the field by keyboard commits too.
    m_description->setTabChangesFocus(true);
    m_description->installEventFilter(this);
    addFormRow(grid, tr("Description:"), m_description);
    bindState(m_description, DescriptionKeyPath,
              [this](QWidget*, const QVariant& value) { showDescription(value.toString()); });

    m_languagePopUp->setObjectName(QStringLiteral("languagePopUp"));
    m_languagePopUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_languagePopUp->setMaxVisibleItems(20);
    addFormRow(grid, tr("Language:"), m_languagePopUp);
    grid->setAlignment(m_languagePopUp, Qt::AlignLeft);
    // The rows must exist before the state binding below can select one of them.
    reloadLanguages();
    connect(m_languagePopUp, &QComboBox::activated, this, &NVLFeedOverviewViewController::languageChosen);
    bindState(m_languagePopUp, LanguageKeyPath,
              [this](QWidget*, const QVariant& value) { showLanguage(value.toString()); });

    // Makes the key paths channel.errors.title, channel.errors.link and
    // channel.errors.descriptionText.
    for (const char* key : {"title", "link", "descriptionText"}) {
        addErrorViewController(NVLFeedSectionErrorViewController::errorControllerForKeyPath(
            QStringLiteral("channel.errors.") + QString::fromLatin1(key)));
    }
    setInitialFirstResponder(m_title);
}

void NVLFeedOverviewViewController::showEvent(QShowEvent* event)
{
    NVLFeedViewSectionDetailViewController::showEvent(event);
    // Makes the layout ask for the field's size hint again now that the pane is being shown.
    m_description->updateGeometry();
    reloadLanguages();
}

void NVLFeedOverviewViewController::reloadLanguages()
{
    m_languages = nvl::feedsettings::localizedLanguages(NVLFeedLanguage::allLanguages());
    m_showing = true;
    m_languagePopUp->clear();
    m_languagePopUp->addItem(tr("None"), QString());
    m_languagePopUp->insertSeparator(1);
    for (const QVariantMap& language : std::as_const(m_languages)) {
        m_languagePopUp->addItem(language.value(QStringLiteral("name")).toString(),
                                 language.value(QStringLiteral("code")).toString());
    }
    m_languagePopUp->insertSeparator(m_languagePopUp->count());
    m_languagePopUp->addItem(tr("Other…"), OtherLanguageData);
    m_showing = false;
    // clear() lost the selection, so the remembered code is looked up again in the new list.
    showLanguage(m_shownLanguage);
}

// Selects the row for a code without writing to the feed. A code at list index 3 selects row 5 and
// row 0 reads None; an unlisted code becomes the text and data of row 0, which is then selected.
void NVLFeedOverviewViewController::showLanguage(const QString& code)
{
    m_shownLanguage = code;
    m_showing = true;
    const int listed = nvl::feedsettings::indexOfLanguageCode(m_languages, code);
    if (listed >= 0) {
        m_languagePopUp->setItemText(CurrentValueRow, tr("None"));
        m_languagePopUp->setItemData(CurrentValueRow, QString());
        m_languagePopUp->setCurrentIndex(FirstLanguageRow + listed);
    } else {
        // A code the list does not hold is shown as it was typed.
        m_languagePopUp->setItemText(CurrentValueRow, code.isEmpty() ? tr("None") : code);
        // With the code as data too, choosing this row again matches m_shownLanguage in
        // languageChosen and writes nothing.
        m_languagePopUp->setItemData(CurrentValueRow, code);
        m_languagePopUp->setCurrentIndex(CurrentValueRow);
    }
    m_showing = false;
}

void NVLFeedOverviewViewController::languageChosen(int index)
{
    if (m_showing) {
        return;
    }
    const QString code = m_languagePopUp->itemData(index).toString();
    if (code == OtherLanguageData) {
        // The pop-up already stands on the Other item, so it is set back first; a cancelled sheet
        // then leaves the remembered language showing.
        showLanguage(m_shownLanguage);
        enterOtherLanguage();
        return;
    }
    if (!feed() || code == m_shownLanguage) {
        return;
    }
    // An empty code is written as an invalid QVariant, not as an empty string.
    setValueAtKeyPath(LanguageKeyPath, code.isEmpty() ? QVariant() : QVariant(code), tr("Change Language"));
}

void NVLFeedOverviewViewController::enterOtherLanguage()
{
    if (!feed()) {
        return;
    }
    // The window is made at first use and kept, so its code has to be set again before each
    // showing.
    if (!m_customLanguageWindow) {
        m_customLanguageWindow = new NVLCustomFeedLanguageWindowController(window());
    }
    m_customLanguageWindow->setCode(feed()->channel() ? feed()->channel()->language() : QString());
    // The code goes to the feed the sheet was opened for.
    const nvl::ManagedObjectID target = feed()->objectID();
    m_customLanguageWindow->showOnWindow(window(), [this, target](int result) {
        // The feed can change while the sheet is open. A result other than 1, or a current feed
        // whose ID differs from the captured one, drops the code.
        if (result != 1 || !feed() || feed()->objectID() != target) {
            return;
        }
        setValueAtKeyPath(LanguageKeyPath, m_customLanguageWindow->code(), tr("Change Language"));
    });
}

void NVLFeedOverviewViewController::showDescription(const QString& text)
{
    if (m_description->document()->isModified() && m_description->hasFocus()) {
        // The model's own echo while the person types is not shown over the text.
        return;
    }
    m_showing = true;
    // setPlainText would reset the cursor and the field's undo history, so equal text is left
    // alone.
    if (m_description->toPlainText() != text) {
        m_description->setPlainText(text);
    }
    m_description->document()->setModified(false);
    // What is typed from here on belongs to this feed, and commitDescription writes it there even
    // after feed() has moved on.
    m_descriptionFeed = feed();
    m_showing = false;
}

void NVLFeedOverviewViewController::commitDescription()
{
    if (!m_description->document()->isModified()) {
        return;
    }
    // Cleared before the write, so that the guard in showDescription does not hold if the change
    // comes back while the field has focus.
    m_description->document()->setModified(false);
    NVLFeed* target = m_descriptionFeed;
    NVLFeedChannelAttributes* channel = target ? target->channel() : nullptr;
    if (!channel) {
        return;
    }
    (void)FeedValueEdits::setText(channel, QStringLiteral("descriptionText"), m_description->toPlainText(),
                                  tr("Change Description"));
}

bool NVLFeedOverviewViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_description && event->type() == QEvent::FocusOut) {
        commitDescription();
    }
    return NVLFeedViewSectionDetailViewController::eventFilter(watched, event);
}

void NVLFeedOverviewViewController::feedDidChange()
{
    // Text typed for the previous feed goes to it before the new feed's text is shown.
    commitDescription();
    // With the flag set and the focus in the field, showDescription would return early and keep
    // the previous feed's text.
    m_description->document()->setModified(false);
    showDescription(feed() && feed()->channel() ? feed()->channel()->descriptionText() : QString());
}
